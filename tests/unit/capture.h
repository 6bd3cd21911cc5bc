// Runs a piece of the writer and returns exactly the bytes it wrote to the
// sink page (the page of a page_writer).
#pragma once

#include <functional>
#include <string>

#include "driver/run_context.h"
#include "manfill/output.h"

namespace manfill::testing {

inline std::string captured(byte_sink& page, const std::function<void()>& body) {
    std::string bytes;
    sink_capture(page, &bytes);
    body();
    sink_flush(page);
    sink_capture(page, nullptr);
    return bytes;
}

// What body writes to the page it is given, the page of a run of its own.
inline std::string captured(const std::function<void(byte_sink& page)>& body) {
    run_context run;
    return captured(run.page(), [&] { body(run.page()); });
}

} // namespace manfill::testing
