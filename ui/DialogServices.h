// How the dialogs speak to the user outside their own window: a refusal with
// an OK button and a Yes/No confirmation. They sit behind one small interface
// so that the main window can hand in its own boxes and tests can answer them;
// until something is installed the toolkit's synchronous boxes are used.
// User-interface thread only.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace sylvenet {

class TDialogMessages {
  public:
    virtual ~TDialogMessages() = default;

    // A plain message box with the text and an OK button ("OK").
    virtual void Message(QWidget* parent, const std::string& text);
    // A warning box with "Ja" and "Nein", "Nein" being the default and the
    // answer of Escape; true only for "Ja".
    virtual bool Confirm(QWidget* parent, const std::string& text);
};

// The service every dialog uses for its refusals and confirmations.
TDialogMessages& DialogMessages();

// Installs the service; nullptr brings back the toolkit's boxes. The caller
// keeps a share of it, so it stays alive while installed.
void SetDialogMessages(std::shared_ptr<TDialogMessages> service);

} // namespace sylvenet
