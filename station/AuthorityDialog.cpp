/*
 * TfmAuthority turns each user action on its three edits and two buttons into a call on its
 * TAuthorityModel, then redraws from the model. Every action goes through Act: it runs the call,
 * refreshes the widgets, shows the model's message if there is one, and closes the dialog once the
 * model is Accepted or Cancelled. Refresh copies the model's captions, field visibility, masking,
 * lengths, text and focus into the widgets. While it runs, focus events are not forwarded, so the
 * focus it sets does not feed back into the model.
 */
#include "AuthorityDialog.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pv {

namespace {

// labels_ and edits_ follow this order. FieldEdit and Refresh's focus lookup index edits_ by the
// field's value, so this order and the field values must agree.
constexpr std::array<TAuthorityField, 3> kFields{TAuthorityField::User, TAuthorityField::Password,
                                                 TAuthorityField::Confirm};

} // namespace

TfmAuthority::TfmAuthority(TAuthorityModel model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setModal(true);
    // The default presenter is a message box titled with the current caption; SetMessagePresenter
    // replaces it.
    presenter_ = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };

    auto* layout = new QVBoxLayout(this);
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    layout->addWidget(heading_);

    auto* form = new QFormLayout;
    for (size_t i = 0; i < kFields.size(); ++i) {
        labels_[i] = new QLabel(this);
        edits_[i] = new QLineEdit(this);
        // The filter passes each edit's focus-in and focus-out to the model (see eventFilter).
        edits_[i]->installEventFilter(this);
        labels_[i]->setBuddy(edits_[i]);
        form->addRow(labels_[i], edits_[i]);
        const TAuthorityField field = kFields[i];
        // textEdited fires only for the user's typing, not for setText, so Refresh writing the
        // model's text back does not loop into Edit.
        connect(edits_[i], &QLineEdit::textEdited, this,
                [this, field](const QString& text) { Act([&] { model_.Edit(field, text); }); });
        connect(edits_[i], &QLineEdit::returnPressed, this,
                [this, field] { Act([&] { model_.PressEnter(field); }); });
    }
    layout->addLayout(form);

    note_ = new QLabel(this);
    note_->setWordWrap(true);
    layout->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    acceptButton_ = new QPushButton(this);
    cancelButton_ = new QPushButton(tr("&Cancel"), this);
    // Enter is handled per field by the model, not by a default button.
    acceptButton_->setAutoDefault(false);
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(acceptButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(acceptButton_, &QPushButton::clicked, this, [this] { Act([&] { model_.Accept(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Act([&] { model_.Cancel(); }); });

    Refresh();
}

// Maps an edit back to its field; any other object gives User.
TAuthorityField TfmAuthority::FieldOf(QObject* object) const {
    for (size_t i = 0; i < edits_.size(); ++i)
        if (edits_[i] == object) return kFields[i];
    return TAuthorityField::User;
}

bool TfmAuthority::eventFilter(QObject* watched, QEvent* event) {
    // Skipped while refreshing, because setFocus and hiding the confirm field raise focus events
    // that come from the dialog itself, not from the user.
    if (!refreshing_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const TAuthorityField field = FieldOf(watched);
        if (event->type() == QEvent::FocusIn)
            Act([&] { model_.EnterField(field); });
        else
            Act([&] { model_.LeaveField(field); });
    }
    // The event is not consumed, so the edit still handles focus as usual.
    return QDialog::eventFilter(watched, event);
}

void TfmAuthority::Act(const std::function<void()>& action) {
    action();
    Refresh();
    const QString message = model_.Message();
    // Read after the refresh; the presenter is called on each action for which the model's message
    // is not empty.
    if (!message.isEmpty() && presenter_) presenter_(message);
    // accept or reject closes the modal dialog with the matching result.
    if (model_.State() == TAuthorityState::Accepted)
        accept();
    else if (model_.State() == TAuthorityState::Cancelled)
        reject();
}

void TfmAuthority::Refresh() {
    refreshing_ = true;
    setWindowTitle(model_.Caption());
    heading_->setText(model_.Heading());
    note_->setText(model_.Note());
    acceptButton_->setText(model_.ButtonText());
    for (size_t i = 0; i < kFields.size(); ++i) {
        const TAuthorityFieldState& state = model_.Field(kFields[i]);
        labels_[i]->setText(state.label);
        labels_[i]->setVisible(state.visible);
        edits_[i]->setVisible(state.visible);
        edits_[i]->setEchoMode(state.masked ? QLineEdit::Password : QLineEdit::Normal);
        // A length of 0 or less means no limit: 32767 is QLineEdit's default maximum.
        edits_[i]->setMaxLength(state.maxLength > 0 ? state.maxLength : 32767);
        // Set only when it differs, so the cursor is not reset while the user types.
        if (edits_[i]->text() != state.text) edits_[i]->setText(state.text);
    }
    QLineEdit* focus = edits_[static_cast<size_t>(model_.Focus())];
    // Focus moves only to a visible edit that does not already have it.
    if (focus->isVisible() && !focus->hasFocus()) focus->setFocus();
    // The dialog grows and shrinks with the confirm field.
    adjustSize();
    refreshing_ = false;
}

} // namespace pv
