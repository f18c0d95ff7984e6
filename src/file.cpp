#include "file.hpp"

#include "bridge/not_implemented.hpp"
#include "bridge/records/extract.hpp"

namespace quorvane::file {

bridge::Reply get_file_size(const bridge::Invocation& inv) {
    (void)bridge::arg_text(inv, "path");
    return bridge::not_implemented("get_file_size");
}

bridge::Reply extract_file_chunked(const bridge::Invocation& inv) {
    (void)bridge::arg_text(inv, "sourcePath");
    (void)bridge::arg_text(inv, "destPath");
    (void)bridge::arg_u64(inv, "offset");
    (void)bridge::arg_u64(inv, "length");
    return bridge::not_implemented("extract_file_chunked");
}

bridge::Reply extract_files_batch(const bridge::Invocation& inv) {
    (void)bridge::decode_arg(inv, "files", bridge::decode_file_extract_options_list);
    return bridge::not_implemented("extract_files_batch");
}


}  // namespace quorvane::file
