#include "manfill/extended.h"

namespace manfill {

int extended_prepare(const run_options&) {
    return 0;
}
void extended_translate_block(const block_record&) {}
int extended_status() {
    return 0;
}
void extended_reset() {}

} // namespace manfill
