#pragma once
// The editor's questions answered from a script, with every question and message kept.

#include "EditorPrompt.h"

#include <QString>

#include <deque>
#include <vector>

namespace pvtest {

struct Shown {
    QString text;
    QString caption;
};

class ScriptedPrompt : public pv::EditorPrompt {
public:
    std::deque<pv::PromptAnswer> answers; // taken in order; "Yes"/"OK" when none is left
    std::vector<Shown> asked;
    std::vector<Shown> told;

    pv::PromptAnswer Ask(const QString& text, const QString& caption, pv::PromptButtons buttons) override {
        asked.push_back({text, caption});
        if (answers.empty())
            return buttons == pv::PromptButtons::OkCancel ? pv::PromptAnswer::Ok : pv::PromptAnswer::Yes;
        const pv::PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Tell(const QString& text, const QString& caption, pv::PromptIcon) override {
        told.push_back({text, caption});
    }
    QString LastTold() const { return told.empty() ? QString() : told.back().text; }
};

} // namespace pvtest
