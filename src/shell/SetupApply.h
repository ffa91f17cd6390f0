#pragma once

#include "settings/Settings.h"

namespace tesslane {

struct TProgramState;
class ISetupHost;

// Confirms the setup dialog. `boxes` holds what the dialog's controls show, each in the member
// of the setting it stands for. Each step takes effect at once; an empty POP value or a bad POP
// port (with mail notify on) stops with its message before anything is saved, leaving the earlier
// steps in effect; so does a bad value of the send page's secure-mail values. The values that
// decide how secure the mail connections are (security, port, login, trusted certificates) are
// the exception: each page's are checked whole at their step, and all of them come into effect
// together once every check has passed, so a refused OK leaves them as they were. True when
// everything was applied and saved, so the dialog may close. OK refuses these on the send page,
// in this order, stopping as for an empty POP value; the trusted certificates, on either page,
// with kUnusableCertificates and the reason.
inline constexpr char kSmtpPortRefusal[] =
    "The SMTP port must be a number from 1 to 65535, or empty for the standard port.";
inline constexpr char kUnusableCertificates[] = "The trusted certificates file cannot be used: ";
inline constexpr char kSmtpLoginNeedsTls[] = "An SMTP login needs a secure connection.";
inline constexpr char kOAuth2NeedsTls[] = "An OAuth2 login needs a secure connection.";
inline constexpr char kNoSmtpUser[] = "You must give an SMTP user name";
inline constexpr char kNoSmtpPassword[] = "You must give an SMTP password";

bool ApplySetup(const TSettings& boxes, TProgramState& state, ISetupHost& host);

}  // namespace tesslane
