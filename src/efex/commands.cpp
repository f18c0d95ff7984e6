#include "efex/commands.hpp"

#include "bridge/not_implemented.hpp"
#include "bridge/records/device.hpp"

namespace quorvane::efex {

bridge::Reply efex_scan_devices(const bridge::Invocation&) { return bridge::not_implemented("efex_scan_devices"); }
bridge::Reply efex_get_device_mode(const bridge::Invocation&) { return bridge::not_implemented("efex_get_device_mode"); }
bridge::Reply efex_get_device_mode_str(const bridge::Invocation&) { return bridge::not_implemented("efex_get_device_mode_str"); }
bridge::Reply efex_get_selected_device(const bridge::Invocation&) { return bridge::not_implemented("efex_get_selected_device"); }
bridge::Reply efex_select_device(const bridge::Invocation& inv) {
    (void)bridge::arg_u8(inv, "bus");
    (void)bridge::arg_u8(inv, "port");
    return bridge::not_implemented("efex_select_device");
}

bridge::Reply efex_clear_selected_device(const bridge::Invocation&) { return bridge::not_implemented("efex_clear_selected_device"); }
bridge::Reply efex_open_device(const bridge::Invocation&) { return bridge::not_implemented("efex_open_device"); }
bridge::Reply efex_close_device(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "handle");
    return bridge::not_implemented("efex_close_device");
}

bridge::Reply efex_set_usb_backend(const bridge::Invocation& inv) {
    (void)bridge::decode_arg(inv, "backend", bridge::decode_usb_backend);
    return bridge::not_implemented("efex_set_usb_backend");
}

bridge::Reply efex_get_usb_backend(const bridge::Invocation&) { return bridge::not_implemented("efex_get_usb_backend"); }
bridge::Reply efex_set_fel_timeout(const bridge::Invocation& inv) {
    (void)bridge::arg_u64(inv, "timeoutSecs");
    return bridge::not_implemented("efex_set_fel_timeout");
}

bridge::Reply efex_set_fes_timeout(const bridge::Invocation& inv) {
    (void)bridge::arg_u64(inv, "timeoutSecs");
    return bridge::not_implemented("efex_set_fes_timeout");
}

bridge::Reply efex_payloads_init(const bridge::Invocation& inv) {
    (void)bridge::arg_text(inv, "arch");
    return bridge::not_implemented("efex_payloads_init");
}

bridge::Reply efex_fel_read(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "addr");
    (void)bridge::arg_size(inv, "len");
    return bridge::not_implemented("efex_fel_read");
}

bridge::Reply efex_fel_write(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "addr");
    (void)bridge::arg_bytes(inv, "data");
    return bridge::not_implemented("efex_fel_write");
}

bridge::Reply efex_fel_exec(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "addr");
    return bridge::not_implemented("efex_fel_exec");
}

bridge::Reply efex_payloads_readl(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "addr");
    return bridge::not_implemented("efex_payloads_readl");
}

bridge::Reply efex_payloads_writel(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "value");
    (void)bridge::arg_u32(inv, "addr");
    return bridge::not_implemented("efex_payloads_writel");
}

bridge::Reply efex_fes_query_storage(const bridge::Invocation&) { return bridge::not_implemented("efex_fes_query_storage"); }
bridge::Reply efex_fes_query_secure(const bridge::Invocation&) { return bridge::not_implemented("efex_fes_query_secure"); }
bridge::Reply efex_fes_probe_flash_size(const bridge::Invocation&) { return bridge::not_implemented("efex_fes_probe_flash_size"); }
bridge::Reply efex_fes_flash_set_onoff(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "storageType");
    (void)bridge::arg_bool(inv, "onOff");
    return bridge::not_implemented("efex_fes_flash_set_onoff");
}

bridge::Reply efex_fes_get_chipid(const bridge::Invocation&) { return bridge::not_implemented("efex_fes_get_chipid"); }
bridge::Reply efex_fes_tool_mode(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "toolMode");
    (void)bridge::arg_u32(inv, "nextMode");
    return bridge::not_implemented("efex_fes_tool_mode");
}

bridge::Reply efex_fes_down(const bridge::Invocation& inv) {
    (void)bridge::arg_bytes(inv, "buf");
    (void)bridge::arg_u32(inv, "addr");
    (void)bridge::arg_u32(inv, "dataType");
    return bridge::not_implemented("efex_fes_down");
}

bridge::Reply efex_fes_up(const bridge::Invocation& inv) {
    (void)bridge::arg_size(inv, "len");
    (void)bridge::arg_u32(inv, "addr");
    (void)bridge::arg_u32(inv, "dataType");
    return bridge::not_implemented("efex_fes_up");
}

bridge::Reply efex_fes_verify_value(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "addr");
    (void)bridge::arg_u64(inv, "size");
    return bridge::not_implemented("efex_fes_verify_value");
}

bridge::Reply efex_fes_verify_status(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "tag");
    return bridge::not_implemented("efex_fes_verify_status");
}

bridge::Reply efex_fes_verify_uboot_blk(const bridge::Invocation& inv) {
    (void)bridge::arg_u32(inv, "tag");
    return bridge::not_implemented("efex_fes_verify_uboot_blk");
}


}  // namespace quorvane::efex
