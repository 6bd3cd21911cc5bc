// Runs a piece of the writer against a fresh conversion state and returns
// exactly the bytes it wrote to standard output.
#pragma once

#include <functional>
#include <string>

#include "manfill/output.h"
#include "manfill/state.h"

namespace manfill::testing {

inline std::string captured(const std::function<void()>& body) {
    std::string bytes;
    reset_output();
    sink_capture(standard_output, &bytes);
    body();
    sink_flush(standard_output);
    sink_capture(standard_output, nullptr);
    return bytes;
}

} // namespace manfill::testing
