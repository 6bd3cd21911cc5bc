// The extended mode's entry points: the document is read once in reading
// order, then each block reference is converted with the definitions in
// force where its block starts.

#include "manfill/extended.h"

#include "converter.h"
#include "document.h"
#include "man_writer.h"
#include "manfill/diagnostics.h"

#include <memory>

namespace manfill {

namespace {

struct extended_run {
    extended::document_facts facts;
    extended::page_state page;
};

std::unique_ptr<extended_run> state;

} // namespace

int extended_prepare(const run_options& options) {
    state = std::make_unique<extended_run>();
    const int status = extended::read_document(options, &state->facts);
    if (status == 0) extended::read_template_sections(options, &state->facts);
    return status;
}

bool extended_translate_block(const block_record& record, bool at_line_start) {
    if (!state || state->page.status != 0) return false;
    extended::block_start start;
    auto it = state->facts.blocks.find(record.text.data());
    if (it != state->facts.blocks.end()) start = it->second;
    if (start.file.empty()) start.file = source_name;
    start.name = record.name;
    extended::man_writer writer(at_line_start);
    extended::converter conv(state->facts, start, state->page, writer);
    conv.convert(record.text, record.first_line);
    writer.finish_block();
    return writer.wrote_text();
}

int extended_status() {
    return state ? state->page.status : 0;
}

void extended_reset() {
    state.reset();
}

} // namespace manfill
