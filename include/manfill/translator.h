// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#pragma once

#include "manfill/blocks.h"

namespace manfill {

// Converts the text of one block to man markup on standard output.
void translate_block(const block_record& record);

} // namespace manfill
