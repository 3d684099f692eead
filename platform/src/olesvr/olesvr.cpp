#include "platform/olesvr.h"

#include <map>
#include <string>
#include <strings.h>

namespace {

struct Server {
    std::string class_name;
    OLESERVER* record = nullptr;
};

struct Document {
    LHSERVER server = 0;
    std::string name;
    OLESERVERDOC* record = nullptr;
};

std::map<LHSERVER, Server>& servers()
{
    static std::map<LHSERVER, Server> table;
    return table;
}

std::map<LHSERVERDOC, Document>& documents()
{
    static std::map<LHSERVERDOC, Document> table;
    return table;
}

std::uintptr_t g_next_handle = 1;

} // namespace

OLESTATUS OleRegisterServer(const char* class_name, OLESERVER* server, LHSERVER* handle, HINSTANCE, UINT)
{
    if (!class_name || !*class_name || !server || !handle)
        return OLE_ERROR_NAME;
    for (const auto& [id, entry] : servers()) {
        if (strcasecmp(entry.class_name.c_str(), class_name) == 0)
            return OLE_ERROR_NAME;
    }
    LHSERVER const id = g_next_handle++;
    servers()[id] = Server{class_name, server};
    *handle = id;
    return OLE_OK;
}

OLESTATUS OleRevokeServer(LHSERVER server)
{
    if (!servers().erase(server))
        return OLE_ERROR_GENERIC;
    for (auto it = documents().begin(); it != documents().end();) {
        if (it->second.server == server)
            it = documents().erase(it);
        else
            ++it;
    }
    return OLE_OK; // no container holds it
}

OLESTATUS OleUnblockServer(LHSERVER server, BOOL* request)
{
    if (request)
        *request = FALSE;
    return servers().count(server) ? OLE_OK : OLE_ERROR_GENERIC;
}

OLESTATUS OleRegisterServerDoc(LHSERVER server, const char* name, OLESERVERDOC* document, LHSERVERDOC* handle)
{
    if (!servers().count(server) || !document || !handle)
        return OLE_ERROR_GENERIC;
    LHSERVERDOC const id = g_next_handle++;
    documents()[id] = Document{server, name ? name : "", document};
    *handle = id;
    return OLE_OK;
}

OLESTATUS OleRevokeServerDoc(LHSERVERDOC document)
{
    documents().erase(document);
    return OLE_OK;
}

OLESTATUS OleRenameServerDoc(LHSERVERDOC document, const char* name)
{
    auto it = documents().find(document);
    if (it == documents().end())
        return OLE_ERROR_GENERIC;
    it->second.name = name ? name : "";
    return OLE_OK;
}

// A document that was never registered has no container to tell.
OLESTATUS OleSavedServerDoc(LHSERVERDOC) { return OLE_OK; }

namespace platform::test {

const char* RegisteredDocumentName(LHSERVERDOC document)
{
    auto it = documents().find(document);
    return it == documents().end() ? "" : it->second.name.c_str();
}

int RegisteredServerCount() { return static_cast<int>(servers().size()); }
int RegisteredDocumentCount() { return static_cast<int>(documents().size()); }

} // namespace platform::test
