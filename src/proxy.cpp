#include "proxy.hpp"

#include "bridge/not_implemented.hpp"

namespace quorvane::proxy {

bridge::Reply get_system_proxy(const bridge::Invocation&) { return bridge::not_implemented("get_system_proxy"); }
bridge::Reply get_proxy_config(const bridge::Invocation&) { return bridge::not_implemented("get_proxy_config"); }

}  // namespace quorvane::proxy
