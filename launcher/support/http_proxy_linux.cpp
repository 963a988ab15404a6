#include "support/http_proxy.h"

#include <QtGlobal>

namespace quenrith {

void chooseProxy(CURL* easy, const QUrl&)
{
    // CURLOPT_PROXY stays unset, so libcurl reads the proxy variables itself.
    if (!qEnvironmentVariableIsSet("no_proxy") && !qEnvironmentVariableIsSet("NO_PROXY")) {
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    }
}

} // namespace quenrith
