// The IPsec command handlers. No semantics line binds them yet; a binding adds lines whose
// words put the operands at the positions each handler reads (see ipsec_handlers.cpp).
#pragma once

namespace ipsec {

const char* ipsec_status_handler(const char* const* words, int count);
const char* ipsec_debug_handler(const char* const* words, int count);
const char* ipsec_conn_status_handler(const char* const* words, int count);
const char* ipsec_keying_get(const char* const* words, int count);
const char* ipsec_conn_delete_handler(const char* const* words, int count);
const char* ipsec_conn_handler(const char* const* words, int count);
const char* ipsec_local_gw_get(const char* const* words, int count);
const char* ipsec_subnet_get(const char* const* words, int count);
const char* ipsec_leftnexthop_handler(const char* const* words, int count);
const char* ipsec_remote_get(const char* const* words, int count);
const char* ipsec_compress_handler(const char* const* words, int count);
const char* ipsec_uid_handler(const char* const* words, int count);
const char* ipsec_uid_present_get(const char* const* words, int count);
const char* ipsec_netbios_handler(const char* const* words, int count);
const char* ipsec_manual_algos_handler(const char* const* words, int count);
const char* ipsec_algo_get(const char* const* words, int count);
const char* ipsec_spi_handler(const char* const* words, int count);
const char* ipsec_enckey_handler(const char* const* words, int count);
const char* ipsec_authkey_handler(const char* const* words, int count);
const char* ipsec_auth_method_handler(const char* const* words, int count);
const char* ipsec_psk_handler(const char* const* words, int count);
const char* ipsec_pfs_handler(const char* const* words, int count);
const char* ipsec_keylife_handler(const char* const* words, int count);
const char* ipsec_ikelife_handler(const char* const* words, int count);
const char* ipsec_keyingtries_handler(const char* const* words, int count);
const char* ipsec_ike_algo_handler(const char* const* words, int count);
const char* ipsec_conn_count_get(const char* const* words, int count);
const char* ipsec_failover_handler(const char* const* words, int count);
const char* ipsec_conn_update_handler(const char* const* words, int count);

// 1 while the connection being configured passed its checks; the per-connection setters
// refuse while it is 0.
extern int ipsec_conn_ok;

}  // namespace ipsec
