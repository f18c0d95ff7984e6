#include "diskpart/gpt/commands.hpp"

#include "bridge/not_implemented.hpp"

namespace quorvane::diskpart::gpt {

bridge::Reply parse_gpt_from_file(const bridge::Invocation& inv) {
    (void)bridge::arg_text(inv, "filePath");
    (void)bridge::arg_opt_u64(inv, "sectorSize");
    return bridge::not_implemented("parse_gpt_from_file");
}

bridge::Reply parse_gpt_from_data(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "data");
    (void)bridge::arg_opt_u64(inv, "sectorSize");
    return bridge::not_implemented("parse_gpt_from_data");
}


}  // namespace quorvane::diskpart::gpt
