#pragma once
// TfmAuthority: the "Controlled Action" dialog, a thin window over TAuthorityModel. It forwards
// typing, focus changes, Enter and the buttons to the model and shows what the model holds.

#include "AuthorityModel.h"

#include <QDialog>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pv {

class TfmAuthority : public QDialog {
    Q_OBJECT
public:
    TfmAuthority(TAuthorityModel model, QWidget* parent = nullptr);

    TAuthorityModel& Model() { return model_; }
    // Shows a message of the model ("Login Incorrect", "Passwords do not match"); a message box
    // unless replaced.
    void SetMessagePresenter(std::function<void(const QString&)> presenter) {
        presenter_ = std::move(presenter);
    }

    QLineEdit* FieldEdit(TAuthorityField field) const { return edits_[static_cast<size_t>(field)]; }
    QPushButton* AcceptButton() const { return acceptButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Act(const std::function<void()>& action);
    void Refresh();
    TAuthorityField FieldOf(QObject* object) const;

    TAuthorityModel model_;
    std::function<void(const QString&)> presenter_;
    QLabel* heading_ = nullptr;
    QLabel* note_ = nullptr;
    std::array<QLabel*, 3> labels_{};
    std::array<QLineEdit*, 3> edits_{};
    QPushButton* acceptButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool refreshing_ = false;
};

} // namespace pv
