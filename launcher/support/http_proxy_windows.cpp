#include "support/http_proxy.h"

#include "support/winhttp_proxy.h"

#include <string>

namespace quenrith {

void chooseProxy(CURL* easy, const QUrl& url)
{
    const std::string proxy = winHttpProxyFor(
        currentUserProxySettings(), url.scheme().toLower().toStdString(), url.host().toLower().toStdString());
    // An empty proxy is a direct connection, whatever the environment says.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
}

} // namespace quenrith
