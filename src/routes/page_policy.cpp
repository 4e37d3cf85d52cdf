#include "routes/page_policy.hpp"

namespace vorn::routes {

// Pictures: the service's own files and attachments, data: (the icon, Mermaid's
// markers) and blob: (previews of files about to be sent). Connections: 'self'
// also covers the page's own origin's WebSockets (the live socket, the
// huddles' media server under the same prefix). Styles stay open: the pages
// and their libraries set inline styles throughout, and a message's own
// styling is removed by the sanitiser.
std::string page_policy(std::string_view script_hashes, std::string_view frame_ancestors) {
    std::string policy = "default-src 'self'; script-src 'self'";
    if (!script_hashes.empty()) policy.append(" ").append(script_hashes);
    policy.append(
        "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'"
        "; media-src 'self' blob:; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'"
        "; frame-ancestors ");
    policy.append(frame_ancestors);
    return policy;
}

}  // namespace vorn::routes
