// Device commands: scanning, selection, FEL memory, payloads and FES operations.
#pragma once

#include "bridge/invocation.hpp"
#include "bridge/reply.hpp"

namespace quorvane::efex {

// Each declaration here takes a decoded bridge::Invocation and answers a bridge::Reply. Device
// work goes through run_device_job or run_timed_device_job, and these serialize on the
// process-wide DeviceLock.
bridge::Reply efex_scan_devices(const bridge::Invocation& inv);
bridge::Reply efex_get_device_mode(const bridge::Invocation& inv);
bridge::Reply efex_get_device_mode_str(const bridge::Invocation& inv);
bridge::Reply efex_get_selected_device(const bridge::Invocation& inv);
// The (bus, port) kept in state.cpp is not checked against the devices present.
// open_selected_device reads it at each open and falls back to the first matching device while it
// is empty.
bridge::Reply efex_select_device(const bridge::Invocation& inv);
bridge::Reply efex_clear_selected_device(const bridge::Invocation& inv);
bridge::Reply efex_open_device(const bridge::Invocation& inv);
bridge::Reply efex_close_device(const bridge::Invocation& inv);
bridge::Reply efex_set_usb_backend(const bridge::Invocation& inv);
bridge::Reply efex_get_usb_backend(const bridge::Invocation& inv);
// The time-outs in state.cpp start at 1 second. deadline_after turns any 64-bit count into a
// deadline without overflow: counts too large to represent become about 30 years, so the command
// in practice waits for its job.
bridge::Reply efex_set_fel_timeout(const bridge::Invocation& inv);
bridge::Reply efex_set_fes_timeout(const bridge::Invocation& inv);
bridge::Reply efex_payloads_init(const bridge::Invocation& inv);
bridge::Reply efex_fel_read(const bridge::Invocation& inv);
bridge::Reply efex_fel_write(const bridge::Invocation& inv);
bridge::Reply efex_fel_exec(const bridge::Invocation& inv);
bridge::Reply efex_payloads_readl(const bridge::Invocation& inv);
bridge::Reply efex_payloads_writel(const bridge::Invocation& inv);
bridge::Reply efex_fes_query_storage(const bridge::Invocation& inv);
bridge::Reply efex_fes_query_secure(const bridge::Invocation& inv);
bridge::Reply efex_fes_probe_flash_size(const bridge::Invocation& inv);
bridge::Reply efex_fes_flash_set_onoff(const bridge::Invocation& inv);
bridge::Reply efex_fes_get_chipid(const bridge::Invocation& inv);
bridge::Reply efex_fes_tool_mode(const bridge::Invocation& inv);
bridge::Reply efex_fes_down(const bridge::Invocation& inv);
bridge::Reply efex_fes_up(const bridge::Invocation& inv);
bridge::Reply efex_fes_verify_value(const bridge::Invocation& inv);
bridge::Reply efex_fes_verify_status(const bridge::Invocation& inv);
bridge::Reply efex_fes_verify_uboot_blk(const bridge::Invocation& inv);

}  // namespace quorvane::efex
