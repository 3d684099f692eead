// Placeholder until the client side reaches servers: nothing can be opened.
#include "platform/olecli.h"

void OleSetHostNames(const char*, const char*) {}
OLESTATUS OleCreate(const char*, OLENOTIFYPROC, void*, LHCLIENTOBJ*) { return OLE_ERROR_CONNECTION; }
OLESTATUS OleCreateFromTemplate(const char*, const char*, OLENOTIFYPROC, void*, LHCLIENTOBJ*) { return OLE_ERROR_CONNECTION; }
OLESTATUS OleCreateFromData(const char*, std::vector<std::uint8_t>, std::vector<std::uint8_t>, OLENOTIFYPROC, void*, LHCLIENTOBJ*) { return OLE_ERROR_CONNECTION; }
OLESTATUS OleCreateLink(const char*, const char*, std::vector<std::uint8_t>, OLENOTIFYPROC, void*, LHCLIENTOBJ*) { return OLE_ERROR_CONNECTION; }
OLESTATUS OleActivate(LHCLIENTOBJ, UINT, BOOL) { return OLE_ERROR_OBJECT; }
OLESTATUS OleUpdate(LHCLIENTOBJ) { return OLE_ERROR_OBJECT; }
OLESTATUS OleSave(LHCLIENTOBJ) { return OLE_ERROR_OBJECT; }
OLESTATUS OleRequestData(LHCLIENTOBJ, UINT, HANDLE*) { return OLE_ERROR_OBJECT; }
OLESTATUS OleSetData(LHCLIENTOBJ, UINT, HGLOBAL) { return OLE_ERROR_OBJECT; }
OLESTATUS OleClose(LHCLIENTOBJ) { return OLE_ERROR_OBJECT; }
OLESTATUS OleRelease(LHCLIENTOBJ) { return OLE_ERROR_OBJECT; }
BOOL OleIsOpen(LHCLIENTOBJ) { return FALSE; }
OleObjectKind OleQueryKind(LHCLIENTOBJ) { return OleObjectKind::Embedded; }
std::string OleQueryClass(LHCLIENTOBJ) { return {}; }
std::string OleQueryLinkPath(LHCLIENTOBJ) { return {}; }
std::vector<std::uint8_t> OleQueryNative(LHCLIENTOBJ) { return {}; }
std::vector<std::uint8_t> OleQueryPicture(LHCLIENTOBJ) { return {}; }
OLESTATUS OleLastError(LHCLIENTOBJ) { return OLE_ERROR_OBJECT; }
int OleQueryServerProcess(LHCLIENTOBJ) { return 0; }
bool OlePictureToBytes(HGLOBAL, std::vector<std::uint8_t>&) { return false; }
HGLOBAL OlePictureFromBytes(std::uint8_t const*, std::size_t) { return 0; }
void OleFreeData(UINT, HANDLE) {}
