// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/driver.h"

int main(int argc, char** argv) {
    return manfill::manfill_main(argc, argv);
}
