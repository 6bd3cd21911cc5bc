// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#pragma once

namespace manfill::extended {

// For a letter outside Latin-1 made of an ASCII letter and one accent:
// true, with the letter and the combining mark's code point.
bool decompose_letter(unsigned long code_point, char* base, unsigned long* mark);

} // namespace manfill::extended
