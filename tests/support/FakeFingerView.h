#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "fingerclient/FingerView.h"

namespace tesslane::test {

// The finger client window without widgets: every status it was given, in order, the result
// area's blocks since it was last emptied, and whether the fields and Finger take input.
class TFakeFingerView final : public IFingerView {
  public:
    void SetStatus(const QString& text) override { statuses.append(text); }
    void QueryBegun() override {
        blocks.clear();
        fingerEnabled = false;
        ++begun;
    }
    void AddResultBlock(const QByteArray& block) override { blocks.append(block); }
    void SetFieldsEnabled(bool enabled) override { fieldsEnabled = enabled; }
    void QueryEnded() override {
        fingerEnabled = true;
        ++ended;
    }

    QString Status() const { return statuses.isEmpty() ? QString() : statuses.back(); }
    QByteArray Shown() const { return blocks.join(); }
    // A new query can be asked.
    bool Ready() const { return fieldsEnabled && fingerEnabled; }

    QStringList statuses;
    QList<QByteArray> blocks;
    bool fieldsEnabled = true;
    bool fingerEnabled = true;
    int begun = 0;
    int ended = 0;
};

}  // namespace tesslane::test
