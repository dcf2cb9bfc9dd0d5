// The window's ways of asking the user and of reading the clock, behind small
// interfaces, so that tests answer them with scripted replies. The default
// implementations are the toolkit's synchronous message boxes and file dialogs.
#pragma once

#include "engine/Time.h"
#include "ui/DialogServices.h"

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace sylvenet {

// What a three-way confirmation was answered with.
enum class TAnswer { Yes, No, Cancel };

// Also the boxes of the dialogs: the window installs its service for them, so
// the dialogs' refusals and questions are answered where the window's are.
class TDialogService : public TDialogMessages {
  public:
    ~TDialogService() override = default;

    // A plain message box with an OK button.
    void Message(QWidget* parent, const std::string& text) override;
    // An information box with an OK button.
    virtual void Information(QWidget* parent, const std::string& text);
    // A warning box with an OK button (refusals and errors of commands).
    virtual void Warning(QWidget* parent, const std::string& text);
    // A warning box with Yes and No, No being the default; true only for Yes.
    bool Confirm(QWidget* parent, const std::string& text) override;
    // A confirmation with Yes, No and Cancel, Cancel being the default;
    // closing the box otherwise counts as Cancel.
    virtual TAnswer ConfirmYesNoCancel(QWidget* parent, const std::string& text);

    // Filters are written as "Text|*.a;*.b|Other|*.*". Each returns the full
    // path chosen, or nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(QWidget* parent, const std::string& filter,
                                                const std::string& initialDir);
    // defaultExt (without dot) is appended when the chosen name has none.
    virtual std::optional<std::string> SaveFile(QWidget* parent, const std::string& filter,
                                                const std::string& defaultExt,
                                                const std::string& proposedName);
    virtual std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& caption,
                                                    const std::string& startDir);
};

class TClock {
  public:
    virtual ~TClock() = default;
    virtual TDateTime Now() const;
};

struct TServices {
    std::shared_ptr<TDialogService> Dialogs = std::make_shared<TDialogService>();
    std::shared_ptr<TClock> Clock = std::make_shared<TClock>();
};

// Once the program ends on a signal no box may wait for a user: from then on
// the boxes of TDialogService write their text to the standard error output
// and answer as closing them would (No, Cancel), and its file dialogs answer
// as cancelled. For the rest of the process.
void EndBoxes();
bool BoxesEnded();

// "Text|*.a;*.b|Alle Dateien|*.*" in the form of the toolkit's file dialogs:
// "Text (*.a *.b);;Alle Dateien (*)".
std::string QtFileFilter(const std::string& filter);

} // namespace sylvenet
