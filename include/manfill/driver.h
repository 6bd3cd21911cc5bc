// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#pragma once

namespace manfill {

// The whole program: returns the exit status instead of exiting, and
// starts from a clean state on every call.
int manfill_main(int argc, char** argv);

} // namespace manfill
