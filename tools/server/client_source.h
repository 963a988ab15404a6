#pragma once

#include <QHostAddress>
#include <QString>

// The source that a client's requests and sign-in attempts are counted by.
// An IPv4 address is itself, an IPv4-mapped IPv6 address its IPv4 address;
// an IPv6 address counts by its /64, the least that one host or one
// subscriber holds, so its other 2^64 addresses are not new sources.
namespace quenrith::server {

// "203.0.113.5", or "2001:db8:1:2::/64".
QString clientSource(const QHostAddress& address);

} // namespace quenrith::server
