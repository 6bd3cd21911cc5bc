#include "manfill/driver.h"

int main(int argc, char** argv) {
    return manfill::manfill_main(argc, argv);
}
