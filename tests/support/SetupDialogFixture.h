#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "platform/OpenDialog.h"
#include "platform/ui/SpinEdit.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"

namespace tesslane::test {

// Answers every browse button without a modal loop, and records the filter each one offered.
class TFakeOpenDialog final : public IOpenDialog {
  public:
    std::optional<QString> Execute(const QString& filter) override {
        filters << filter;
        return answer;
    }
    QStringList filters;
    std::optional<QString> answer;
};

// The started program with its setup dialog, on a hive file written beforehand when one is given.
struct TSetupDialogFixture : TMainFormFixture {
    explicit TSetupDialogFixture(const QByteArray& hive = {}, TPorts ports = {0, 0, 0, 0}) {
        if (!hive.isEmpty()) WriteHiveFile(paths.hiveFile, hive);
        Start(ports);
        setup->SetOpenDialog(openDialog);
    }
    void Open() { mainForm->Menus().Setup1->trigger(); }
    void Ok() { Button("Button1")->click(); }
    template <typename T>
    T* Control(const char* name) const {
        auto* w = setup->findChild<T*>(QLatin1String(name));
        if (w == nullptr) qFatal("no control %s", name);
        return w;
    }
    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
    QCheckBox* Check(const char* name) const { return Control<QCheckBox>(name); }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    TSpinEdit* Spin() const { return Control<TSpinEdit>("SpinEdit"); }
    // The settings as the hive file holds them now.
    TSettings Stored() const {
        TSettings s;
        LoadSettings(s, state->LoginName, {paths.hiveFile, &protection, {}});
        return s;
    }
    QByteArray Hive() const { return ReadFileBytes(paths.hiveFile); }

    TFakeOpenDialog openDialog;
};

}  // namespace tesslane::test
