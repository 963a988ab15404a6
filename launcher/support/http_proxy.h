#pragma once

#include <QUrl>

#include <curl/curl.h>

namespace quenrith {

// Sets the proxy of one request from the system's settings.
//
// Elsewhere than on Windows these are the usual environment variables, which
// libcurl reads itself (http_proxy, https_proxy, all_proxy, no_proxy and their
// upper-case forms, except HTTP_PROXY). Loopback hosts are reached directly
// unless no_proxy or NO_PROXY is set: then that list alone says what bypasses
// the proxy, as libcurl reads it.
//
// On Windows they are the current user's WinHTTP (Internet Options) settings,
// read for each request; loopback hosts are reached directly unless the
// bypass list holds "<-loopback>". Automatic configuration scripts are not
// run: without a fixed proxy the request goes direct.
void chooseProxy(CURL* easy, const QUrl& url);

} // namespace quenrith
