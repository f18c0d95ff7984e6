/*
 * Turns page JSON into FileExtractOptions. A single object goes through decode_struct with four
 * keys, each with a setter that fills one field. An array is decoded one element at a time.
 */
#include "bridge/records/extract.hpp"

namespace quorvane::bridge {

FileExtractOptions decode_file_extract_options(const Json& value) {
    FileExtractOptions o;
    decode_struct(value, "FileExtractOptions",
                  {
                      {"source_path", true, [&](const Json& v) { o.source_path = decode_text(v); }},
                      {"dest_path", true, [&](const Json& v) { o.dest_path = decode_text(v); }},
                      {"offset", true, [&](const Json& v) { o.offset = decode_u64(v); }},
                      {"length", true, [&](const Json& v) { o.length = decode_u64(v); }},
                  });
    return o;
}

std::vector<FileExtractOptions> decode_file_extract_options_list(const Json& value) {
    // Anything but an array is refused before any element is read; an empty array gives an empty
    // vector.
    if (!value.is_array()) throw_invalid_type(value, "a sequence");
    std::vector<FileExtractOptions> out;
    out.reserve(value.size());
    // Elements are decoded in order; if one throws, the exception leaves the function and the
    // partly filled vector is discarded.
    for (const auto& element : value) out.push_back(decode_file_extract_options(element));
    return out;
}

}  // namespace quorvane::bridge
