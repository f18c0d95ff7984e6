/*
 * Builds the download records from page JSON by giving decode_struct one StructField per member;
 * each lambda decodes its value into the local record, captured by reference, which is then
 * returned. PartitionInfo has its own decoder, reused as the nested partition field of both
 * download records, so its field rules and error text apply inside them too.
 */
#include "bridge/records/download.hpp"

namespace quorvane::bridge {

PartitionInfo decode_partition_info(const Json& value) {
    PartitionInfo p;
    // All seven fields are required, so an object lacking any reports the first missing one in
    // this list, and the array form must give exactly these values in this order: name, classname,
    // address, length, user_type, keydata, readonly.
    decode_struct(value, "PartitionInfo",
                  {
                      {"name", true, [&](const Json& v) { p.name = decode_text(v); }},
                      {"classname", true, [&](const Json& v) { p.classname = decode_text(v); }},
                      {"address", true, [&](const Json& v) { p.address = decode_u64(v); }},
                      {"length", true, [&](const Json& v) { p.length = decode_u64(v); }},
                      {"user_type", true, [&](const Json& v) { p.user_type = decode_u32(v); }},
                      {"keydata", true, [&](const Json& v) { p.keydata = decode_u32(v); }},
                      {"readonly", true, [&](const Json& v) { p.readonly = decode_bool(v); }},
                  });
    return p;
}

PartitionDownloadInfo decode_partition_download_info(const Json& value) {
    PartitionDownloadInfo d;
    decode_struct(value, "PartitionDownloadInfo",
                  {
                      {"partition", true, [&](const Json& v) { d.partition = decode_partition_info(v); }},
                      {"data_offset", true, [&](const Json& v) { d.data_offset = decode_u64(v); }},
                      {"data_length", true, [&](const Json& v) { d.data_length = decode_u64(v); }},
                      {"need_verify", true, [&](const Json& v) { d.need_verify = decode_bool(v); }},
                      {"external_file_path", false, [&](const Json& v) { d.external_file_path = decode_opt_text(v); }},
                  });
    return d;
}

ExternalFileDownloadInfo decode_external_file_download_info(const Json& value) {
    ExternalFileDownloadInfo d;
    // Unlike PartitionDownloadInfo, the file path here is required, and there is no data offset or
    // length.
    decode_struct(value, "ExternalFileDownloadInfo",
                  {
                      {"partition", true, [&](const Json& v) { d.partition = decode_partition_info(v); }},
                      {"file_path", true, [&](const Json& v) { d.file_path = decode_text(v); }},
                      {"need_verify", true, [&](const Json& v) { d.need_verify = decode_bool(v); }},
                  });
    return d;
}

}  // namespace quorvane::bridge
