#include "shell/ui/SetupPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/SpinEdit.h"

namespace tesslane {

namespace {

QString Text(const char* text) { return QString::fromLatin1(text); }

// Five tabs side by side in a window 353 pixels wide: less padding around each caption.
class TCompactTabStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    // Only the horizontal padding of a tab changes; other metrics still come from the base style.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return 6;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Builds one page: a group box framing a grid of label, control and button columns. Controls
// are created in tab order, each straight under the group box, so the focus chain follows the
// order of the calls whatever row a control is placed in.
class TPage {
  public:
    TPage(TSetupControls& controls, const char* name, const char* caption, const char* group)
        : controls_(controls), page_(new QWidget) {  // owned by the page control below
        page_->setObjectName(Text(name));
        // PageControl1 must exist by now. Tabs appear in the order in which the TPage objects are
        // constructed.
        controls_.PageControl1->addTab(page_, Text(caption));
        auto* pageLayout = new QVBoxLayout(page_);
        box_ = new QGroupBox(Text(group), page_);
        pageLayout->addWidget(box_);
        pageLayout->setContentsMargins(4, 4, 4, 4);
        grid_ = new QGridLayout(box_);
        grid_->setContentsMargins(6, 4, 6, 4);
        grid_->setVerticalSpacing(3);
        // Column 1 alone stretches, so edit boxes take the spare width while labels and browse
        // buttons keep their own.
        grid_->setColumnStretch(1, 1);
    }
    // Runs at the end of each page's build function, when its rows are all placed. rowCount() is
    // then the index just past the last row: General Setup fills rows 0 to 5, so row 6, which is
    // empty, gets the stretch. It soaks up the spare height and keeps the controls together at the
    // top. Setting the stretch any earlier would hit a row that later receives a control.
    ~TPage() { grid_->setRowStretch(grid_->rowCount(), 1); }
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;

    QLineEdit* Edit(int row, const char* name, const char* label, QByteArray TSettings::*setting,
                    int maxLength, const char* hint) {
        QLineEdit* edit = Editor(row, name, label, hint);
        controls_.texts.push_back({edit, setting, maxLength});
        return edit;
    }
    QLineEdit* Editor(int row, const char* name, const char* label, const char* hint) {
        grid_->addWidget(new QLabel(Text(label), box_), row, 0);
        auto* edit = new QLineEdit(box_);
        edit->setObjectName(Text(name));
        if (hint != nullptr) edit->setToolTip(Text(hint));
        grid_->addWidget(edit, row, 1);
        return edit;
    }
    void Browse(int row, const char* name, const char* caption, const char* hint,
                const char* filter, QLineEdit* edit) {
        auto* button = new QPushButton(Text(caption), box_);
        button->setObjectName(Text(name));
        button->setToolTip(Text(hint));
        grid_->addWidget(button, row, 2);
        controls_.browse.push_back({button, filter, edit});
    }
    void Check(int row, int column, const char* name, const char* caption, bool TSettings::*setting,
               const char* hint) {
        grid_->addWidget(NewCheck(name, caption, setting, hint), row, column, 1,
                         column == 0 ? 2 : 1);
    }
    // A check box in the first column whose setting the dialog reads and writes itself.
    QCheckBox* OwnCheck(int row, const char* name, const char* caption, const char* hint) {
        auto* box = new QCheckBox(Text(caption), box_);
        box->setObjectName(Text(name));
        if (hint != nullptr) box->setToolTip(Text(hint));
        grid_->addWidget(box, row, 0, 1, 2);
        return box;
    }
    // Check boxes in columns of their own, in a block that spans the page's row.
    QGridLayout* CheckBlock(int row) {
        auto* block = new QGridLayout;
        // A pixel closer than rows of fields: the mail page holds three pairs in a fixed window.
        block->setVerticalSpacing(grid_->verticalSpacing() - 1);
        block->setColumnStretch(2, 1);
        grid_->addLayout(block, row, 0, 1, 3);
        return block;
    }
    void Check(QGridLayout* block, int row, int column, const char* name, const char* caption,
               bool TSettings::*setting, const char* hint) {
        block->addWidget(NewCheck(name, caption, setting, hint), row, column);
    }
    QGroupBox* Box() const { return box_; }
    QGridLayout* Grid() const { return grid_; }

  private:
    QCheckBox* NewCheck(const char* name, const char* caption, bool TSettings::*setting,
                        const char* hint) {
        auto* box = new QCheckBox(Text(caption), box_);
        box->setObjectName(Text(name));
        if (hint != nullptr) box->setToolTip(Text(hint));
        controls_.checks.push_back({box, setting});
        return box;
    }

    // The caller's object, not a copy, so what one page adds is still there for the next.
    TSetupControls& controls_;
    QWidget* page_;
    QGroupBox* box_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

void BuildUserInfo(TSetupControls& c) {
    TPage page(c, "TabSheet1", "User Info", "User Information");
    // Editor() rather than Edit(), because the login name is no member of TSettings. The dialog
    // fills this box separately through c.LoginName.
    c.LoginName = page.Editor(0, "LoginName", "Login Name:",
                              "Shows the name that you used to log in to the system, i can't "
                              "change this");
    c.LoginName->setReadOnly(true);
    QPalette shown = c.LoginName->palette();
    // Painting the text background in the window colour shows that the box cannot be edited.
    // Without a colour group, setColor() changes the active, inactive and disabled states alike.
    shown.setColor(QPalette::Base, shown.color(QPalette::Inactive, QPalette::Window));
    c.LoginName->setPalette(shown);
    page.Edit(1, "RealNameEditor", "Real Name:", &TSettings::RealName, 100,
              "Type your real name here");
    page.Edit(2, "HomePhoneEditor", "Home Phone:", &TSettings::HPhone, 50,
              "Type your home phone number here");
    page.Edit(3, "OfficePhoneEditor", "Office Phone:", &TSettings::OPhone, 50,
              "Type your office number here");
    QLineEdit* plan = page.Edit(4, "PlanEditor", "Plan:", &TSettings::Plan, 255,
                                "Give a path to your \".plan\" file");
    page.Browse(4, "PlanBtn", "&Browse", "Browse a plan", kTextFilesFilter, plan);
    QLineEdit* project = page.Edit(5, "ProjectEditor", "Project:", &TSettings::Project, 255,
                                   "Give a path to your \".project\" file");
    page.Browse(5, "ProjectBtn", "B&rowse", "Browse a project ", kTextFilesFilter, project);
}

void BuildGeneralSetup(TSetupControls& c) {
    TPage page(c, "TabSheet2", "General Setup", "Misc Settings:");
    page.Check(0, 0, "FingerBox", "Enable &finger", &TSettings::Enable, "Check to enable finger");
    page.Check(1, 0, "InfoBox", "Enable &information", &TSettings::EnableInfo,
               "Check to enable computer information ");
    page.Check(2, 0, "UserLBox", "Enable user &list", &TSettings::EnableList,
               "Check to enable user list");
    page.Check(3, 0, "UserInfoBox", "Enable &user information", &TSettings::EnableUserInfo,
               "Check to enable user information");
    page.Check(0, 2, "CheckBox1", "Enable &daytime service", &TSettings::EnableDayTime,
               "Check to enable daytime service");
    page.Check(4, 0, "CheckBox2", "&Beep on incoming query", &TSettings::Beep,
               "Make noise when somebody fingers you");
    page.Check(5, 0, "ShowMailCheckBox", "&Show mail last checked", &TSettings::ShowMailChecked,
               "Show when mail was last checked on finger reply");
    page.Check(1, 2, "DissableNotifyBox", "&Dissable Mail Notify", &TSettings::POPDissabled,
               "Check to dissable Mail notify");
    page.Check(2, 2, "ShowProgramsIcon", "Show Programs &Tray Icon", &TSettings::ProgramsTIcon,
               nullptr);
    // Enabled by the dialog once a keyring answers.
    c.KeyringBox =
        new QCheckBox(QStringLiteral("Keep passwords in the desktop &keyring"), page.Box());
    c.KeyringBox->setObjectName(QStringLiteral("KeyringBox"));
    c.KeyringBox->setToolTip(
        QStringLiteral("Check to keep the POP and SMTP passwords in the desktop's keyring instead "
                       "of the settings file"));
    c.KeyringBox->setEnabled(false);
    page.Grid()->addWidget(c.KeyringBox, 6, 0, 1, 3);
}

// The security drop-down of a mail page: its entries stand for the stored "0", "1" and "2".
QComboBox* SecurityChoice(TSetupControls& c, TPage& page, const char* name,
                          QByteArray TSettings::*setting, const char* hint) {
    // The box is created and registered here but not placed; the caller puts it into its own
    // layout.
    auto* security = new QComboBox(page.Box());
    security->setObjectName(QLatin1String(name));
    // The position of an entry is what gets saved, so STARTTLS, the third, is stored as "2".
    // Reordering the entries or inserting one before the end would change the meaning of settings
    // already saved.
    security->addItems(
        {QStringLiteral("None"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")});
    security->setToolTip(QString::fromLatin1(hint));
    c.choices.push_back({security, setting});
    return security;
}

// Security and port share one row under the password, in the tab order after it.
void BuildPopConnection(TSetupControls& c, TPage& page, int row) {
    page.Grid()->addWidget(new QLabel(QStringLiteral("Security:"), page.Box()), row, 0);
    auto* line = new QHBoxLayout;
    // The line spans columns 1 and 2, since this row has no browse button.
    page.Grid()->addLayout(line, row, 1, 1, 2);
    QComboBox* security =
        SecurityChoice(c, page, "POP3SecurityCombo", &TSettings::POPSecurity,
                       "None: plain POP3; SSL/TLS: encrypted from the start (port 995); "
                       "STARTTLS: encrypted before logging in (port 110)");
    // The drop-down takes the spare width; the port box is held to a maximum below.
    line->addWidget(security, 1);
    line->addWidget(new QLabel(QStringLiteral("Port:"), page.Box()));
    auto* port = new QLineEdit(page.Box());
    port->setObjectName(QStringLiteral("POP3PortEditor"));
    port->setToolTip(QStringLiteral(
        "Type the port of your POP server here, or leave it empty for the standard one"));
    // Five digits, and room to see them.
    port->setMaximumWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    line->addWidget(port);
    // Registered by hand, because Edit() would give the port a grid row and label of its own. Five
    // characters are enough for the highest port, 65535. The value stays text, so an empty box
    // remains distinct from a number.
    c.texts.push_back({port, &TSettings::POPPort, 5});
}

// "Trusted certificates:", with its browse button: one value shown on both mail pages.
QLineEdit* CertificatesField(TPage& page, int row, const char* name, const char* button,
                             const char* caption) {
    QLineEdit* edit =
        page.Edit(row, name, "Trusted certificates:", &TSettings::TLSCAFile, 255,
                  "Give a path to a PEM file of certificates to trust besides the system's");
    page.Browse(row, button, caption, "Browse a certificate file", kCertificatesFilter, edit);
    return edit;
}

// Two boxes of one value: what either is given, typed or put in, shows in the other at once.
void MirrorText(QLineEdit* one, QLineEdit* other) {
    const auto follow = [](QLineEdit* to) {
        return [to](const QString& text) {
            if (to->text() == text) return;
            to->setMaxLength(std::max(to->maxLength(), static_cast<int>(text.size())));
            to->setText(text);
        };
    };
    QObject::connect(one, &QLineEdit::textChanged, other, follow(other));
    QObject::connect(other, &QLineEdit::textChanged, one, follow(one));
}

// Gives the page's "Trusted certificates:" box.
QLineEdit* BuildMailNotify(TSetupControls& c) {
    TPage page(c, "TabSheet3", "E-Mail Notify", "E-Mail Notify Settings:");
    page.Edit(0, "POP3ServerEditor", "POP3 Server:", &TSettings::POPServer, 100,
              "Type the internet address of your POP server here");
    page.Edit(1, "POP3UserEditor", "POP User Name:", &TSettings::POPUser, 100,
              "Type your POP username here");
    QLineEdit* password = page.Edit(2, "POP3PasswdEditor", "POP Password", &TSettings::POPPasswd,
                                    100, "Type your POP password here");
    password->setEchoMode(QLineEdit::Password);
    password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    BuildPopConnection(c, page, 3);
    // Next to how the server is reached; "&Browse" is the sound file's on this page.
    QLineEdit* certificates =
        CertificatesField(page, 4, "POP3TLSCAFileEditor", "POP3TLSCAFileBtn", "B&rowse");

    page.Grid()->addWidget(new QLabel(QStringLiteral("Check for mail:"), page.Box()), 5, 0);
    auto* interval = new QHBoxLayout;
    page.Grid()->addLayout(interval, 5, 1, 1, 2);
    c.SpinEdit = new TSpinEdit(page.Box());
    c.SpinEdit->setObjectName(QStringLiteral("SpinEdit"));
    c.SpinEdit->setRange(5, 999);
    c.SpinEdit->setToolTip(
        QStringLiteral("Interval in minutes that the program will check for new mail"));
    interval->addWidget(c.SpinEdit);
    interval->addWidget(new QLabel(QStringLiteral("min interval"), page.Box()));
    interval->addStretch(1);

    // Two by two, so that the page keeps the window's size with the trusted certificates on it.
    QGridLayout* checks = page.CheckBlock(6);
    page.Check(checks, 0, 0, "IntervalBox", "&Enable interval checking", &TSettings::POPIntChecking,
               "Check to enable interval checking");
    page.Check(checks, 0, 1, "StartupBox", "&Check on startup", &TSettings::POPStartCheck,
               "Check to enable check on Varnock startup");
    page.Check(checks, 1, 0, "DialogBox", "&Notify dialog on new mail", &TSettings::POPNDialog,
               "Check to show a dialog box when new mail is found");
    page.Check(checks, 1, 1, "SoundBox", "&Play sound", &TSettings::POPSound,
               "Check to play a sound when new mail is found");
    QLineEdit* sound = page.Edit(7, "WAVPathEditor", "Sound Path:", &TSettings::POPSoundPath, 256,
                                 "Type the path to a WAV sound file here");
    page.Browse(7, "WAVBtn", "&Browse", "Click to browse a sound file", kSoundFilesFilter, sound);
    QGridLayout* signs = page.CheckBlock(8);
    page.Check(signs, 0, 0, "TrayIconBox", "&Show tray icon on new mail", &TSettings::POPTrayIcon,
               nullptr);
    page.Check(signs, 1, 0, "NotifyDesktopBox", "Show a desktop &notification",
               &TSettings::NotifyDesktop,
               "Check to show a desktop notification too when new mail is found");
    return certificates;
}

// Gives the page's "Trusted certificates:" box.
QLineEdit* BuildMailSend(TSetupControls& c) {
    TPage page(c, "TabSheet4", "E-Mail Send", "E-Mail Send Settings:");
    page.Edit(0, "SMTPServerEditor", "SMTP Server:", &TSettings::SMTPServer, 100, nullptr);
    page.Edit(1, "SMTPEMailEditor", "Your E-Mail address:", &TSettings::EMailAddress, 100, nullptr);

    // Secure SMTP.
    page.Grid()->addWidget(new QLabel(QStringLiteral("Security:"), page.Box()), 2, 0);
    page.Grid()->addWidget(
        SecurityChoice(c, page, "SMTPSecurityBox", &TSettings::SMTPSecurity,
                       "Choose how the connection to your SMTP server is protected"),
        2, 1);
    page.Edit(3, "SMTPPortEditor", "Port:", &TSettings::SMTPPort, 5,
              "Type the SMTP server's port, or leave it empty for the standard port");
    c.SmtpAuthBox = page.OwnCheck(4, "SMTPAuthBox", "&Log in to the SMTP server",
                                  "Check to log in to your SMTP server; needs SSL/TLS or STARTTLS");
    page.Edit(5, "SMTPUserEditor", "SMTP User Name:", &TSettings::SMTPUser, 100,
              "Type your SMTP username here");
    QLineEdit* password = page.Edit(6, "SMTPPasswdEditor", "SMTP Password", &TSettings::SMTPPasswd,
                                    100, "Type your SMTP password here");
    password->setEchoMode(QLineEdit::Password);
    password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    return CertificatesField(page, 7, "TLSCAFileEditor", "TLSCAFileBtn", "&Browse");
}

void BuildPrograms(TSetupControls& c) {
    TPage page(c, "TabSheet5", "Programs", "Internet Programs:");
    struct TRow {
        int row;  // on screen; the tab order is the order of this table
        const char* editor;
        const char* label;
        QByteArray TSettings::*setting;
        const char* hint;
        const char* button;
    };
    // Talk comes fourth in the table but sits on row 5, so Tab moves from News on row 2 to Talk at
    // the bottom, then back up to FTP and IRC on rows 3 and 4. Sorting the table by row would
    // change that sequence.
    static constexpr TRow kRows[] = {
        {0, "WWWEditor", "WWW Browser:", &TSettings::ProgramsWWW, "Path to favorite WWW Browser",
         "WWWBtn"},
        {1, "MailEditor", "Mail:", &TSettings::ProgramsMail, "Path to favorite E-Mail reader",
         "Button4"},
        {2, "NewsEditor", "News:", &TSettings::ProgramsNews, "Path to favorite News reader",
         "Button5"},
        {5, "TalkEditor", "Talk:", &TSettings::ProgramsTalk, "Path to favorite Talk Client",
         "Button6"},
        {3, "FTPEditor", "FTP:", &TSettings::ProgramsFTP, "Path to favorite FTP Client", "Button7"},
        {4, "IRCEditor", "IRC:", &TSettings::ProgramsIRC, "Path to favorite IRC Client", "Button8"},
    };
    for (const TRow& r : kRows) {
        // A limit of 0 means none of its own; the dialog then uses 32767, or the length of the
        // text if that is greater.
        QLineEdit* edit = page.Edit(r.row, r.editor, r.label, r.setting, 0, r.hint);
        page.Browse(r.row, r.button, "&Browse", "Browse executable", kProgramsFilter, edit);
    }
}

}  // namespace

TSetupControls BuildSetupPages(QWidget* owner) {
    TSetupControls c;
    c.PageControl1 = new QTabWidget(owner);  // owned by the dialog
    c.PageControl1->setObjectName(QStringLiteral("PageControl1"));
    c.PageControl1->setUsesScrollButtons(false);
    auto* tabStyle = new TCompactTabStyle;  // owned by the page control below
    tabStyle->setParent(c.PageControl1);
    c.PageControl1->tabBar()->setStyle(tabStyle);
    BuildUserInfo(c);
    BuildGeneralSetup(c);
    QLineEdit* popCertificates = BuildMailNotify(c);
    MirrorText(popCertificates, BuildMailSend(c));
    BuildPrograms(c);
    return c;
}

}  // namespace tesslane
