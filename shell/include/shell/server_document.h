#pragma once
// The program as a server of embedded and linked sounds: its entries in the registration
// database, its registration with the embedding library, and the one server document
// kept in step with the program's own document. The File commands create and revoke the
// document through these calls too.

#include "platform/olesvr.h"

#include <string>

extern bool bRevokeOnRelease;
extern bool bWaitingDocRevoke;
extern bool bWaitingServerRelease;

LHSERVER ServerHandle();
LHSERVERDOC DocumentHandle();

// Writes the registration-database entries when the class key is missing, then registers
// with the embedding library. False after "Fatal Error: This Server isn't registered in
// database." (or, without a message, when a key cannot be created).
bool RegisterServer();
// Hides the main window and starts revoking the server; OLE_WAIT_FOR_RELEASE tells the
// caller to wait for the release. Without a server: a fatal-error warning, 0.
OLESTATUS StartRevokingServer();
// Makes the document `name` of kind `kind` (a DocKindValue), registering it unless the
// library gave `document`. `loaded` says the sound was just read from a file; otherwise
// the sound becomes a new empty one in the settings' format. False when the library
// refuses the document.
bool CreateNewDoc(LHSERVERDOC document, const std::string& name, int kind, bool loaded = false);
// Revokes the document; returns the library's result.
OLESTATUS DestroyDoc();
// Revokes the document that the File commands are about to replace, without the
// library's release of it shutting the program down, and waits for that release when the
// library asks for it. False when the document could not be revoked.
bool RevokeDocumentForReplacement();
// The save-changes question: 2 Cancel, 6 Yes, 7 No, 1 when there was nothing to ask;
// `close_notify` tells the caller to send OLE_CLOSED.
int SaveChangeOption(bool& close_notify);
// Tells the container, if one holds the object, `notification`.
void SendDocMsg(int notification);
// The File menu's "&Save"/"&Update" and "E&xit"/"E&xit and Return to %s".
void SetEmbeddingMenus(bool on);
