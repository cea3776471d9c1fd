/*
 * Checks a password and the right to log on through PAM without any interactive input.
 * PamCheckLogon gives PAM a conversation whose appdata carries the password; Converse answers each
 * password prompt with a heap copy and refuses any other question. pam_authenticate runs first,
 * and pam_acct_mgmt runs only after it succeeds. Each PAM code is then mapped to a wrong password,
 * a refused account or a service failure.
 */
#include "PamLogon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace pv {

namespace {

struct TConversationData {
    const char* password;
};

// Clears the text byte by byte before freeing it; a null text is ignored.
void WipeAndFree(char* text) {
    if (!text) return;
    // A volatile pointer, so that the compiler cannot drop the wipe of memory freed next.
    volatile char* p = text;
    while (*p)
        *p++ = 0;
    std::free(text);
}

// Entries never filled are null, because calloc zeroed them, and WipeAndFree skips them.
void FreeResponses(pam_response* responses, int count) {
    if (!responses) return;
    for (int i = 0; i < count; ++i)
        WipeAndFree(responses[i].resp);
    std::free(responses);
}

// Answers the password prompt (PAM_PROMPT_ECHO_OFF) with the password; information and error
// texts need no answer; any other question (a user name, a new password, a one-time code)
// ends the conversation with an error, so that the check never waits for input.
int Converse(int count, const pam_message** messages, pam_response** answers, void* appdata) {
    // calloc gives one zeroed response per message, so a message that needs no answer keeps a null
    // resp.
    if (count <= 0 || !messages || !answers || !appdata) return PAM_CONV_ERR;
    const auto* data = static_cast<const TConversationData*>(appdata);
    auto* responses =
        static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!responses) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            responses[i].resp = strdup(data->password ? data->password : "");
            if (!responses[i].resp) {
                FreeResponses(responses, count);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            FreeResponses(responses, count);
            return PAM_CONV_ERR;
        }
    }
    *answers = responses;
    return PAM_SUCCESS;
}

} // namespace

TLogonCheck PamCheckLogon(const std::string& account, const char* password, const char* service) {
    TLogonCheck check;
    // An empty name is reported as a wrong password without starting PAM.
    if (account.empty()) {
        check.result = TLogonResult::WrongPassword;
        check.detail = "no account name";
        return check;
    }
    // data and conversation live on this frame until pam_end, because PAM holds pointers to both.
    TConversationData data{password};
    const pam_conv conversation{&Converse, &data};
    pam_handle_t* handle = nullptr;
    int rc = pam_start(service, account.c_str(), &conversation, &handle);
    if (rc != PAM_SUCCESS) {
        check.result = TLogonResult::ServiceFailure;
        // pam_start can fail without giving a handle, and then there is no handle for pam_strerror
        // or pam_end.
        check.detail = handle ? pam_strerror(handle, rc) : "pam_start failed";
        if (handle) pam_end(handle, rc);
        return check;
    }
    // PAM_DISALLOW_NULL_AUTHTOK makes an empty password fail; PAM_SILENT keeps modules from
    // sending messages.
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) {
        rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (rc == PAM_SUCCESS) {
            check.result = TLogonResult::Accepted;
        } else {
            check.result = (rc == PAM_ABORT || rc == PAM_SYSTEM_ERR || rc == PAM_BUF_ERR)
                               ? TLogonResult::ServiceFailure
                               : TLogonResult::AccountRefused;
            check.detail = pam_strerror(handle, rc);
        }
    } else {
        // PAM_CONV_ERR counts as a service failure here. So a module that asks for anything but
        // the password, such as a new password, ends as ServiceFailure rather than WrongPassword.
        check.result = (rc == PAM_ABORT || rc == PAM_SYSTEM_ERR || rc == PAM_BUF_ERR || rc == PAM_CONV_ERR)
                           ? TLogonResult::ServiceFailure
                           : TLogonResult::WrongPassword;
        check.detail = pam_strerror(handle, rc);
    }
    pam_end(handle, rc);
    return check;
}

} // namespace pv
