#pragma once
// The questions and messages of the configuration editor, asked through one interface so that
// the headless classes never open a window: the views answer with message boxes, the tests
// with scripted answers.

#include <QString>

namespace pv {

enum class PromptAnswer { Yes, No, Cancel, Ok };
enum class PromptButtons { YesNo, YesNoCancel, OkCancel };
enum class PromptIcon { Information, Warning, Error, Question };

class EditorPrompt {
public:
    virtual ~EditorPrompt() = default;
    // A question; the answer is one of the buttons offered.
    virtual PromptAnswer Ask(const QString& text, const QString& caption, PromptButtons buttons) = 0;
    // A message with an OK button.
    virtual void Tell(const QString& text, const QString& caption, PromptIcon icon) = 0;
};

} // namespace pv
