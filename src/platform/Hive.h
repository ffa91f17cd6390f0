#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <vector>

#include "platform/RegistryTypes.h"

namespace tesslane {

// The in-memory model of a registry hive and its REGEDIT4 text form.
//
// Keys are full paths such as "HKEY_CURRENT_USER\Software\Quorvel", components separated by a
// backslash. Key and value names are looked up case-insensitively (ASCII folding) but keep the
// case they were created with. Each key holds its values in the order they were first set; the
// default value has the empty name ("@" in the file). Creating a key creates its parents.
//
// A key path is invalid when it is empty, has an empty component (double or trailing
// backslash), a component longer than 255 bytes or containing CR, LF or NUL, or when its first
// component starts with '-' (the file could not tell it from a "[-key]" deletion section).
// Creating an invalid key fails; looking one up finds nothing.
class THive {
  public:
    static bool IsValidKeyPath(const QByteArray& path);

    // False when the path is invalid. Creating an existing key is a success.
    bool CreateKey(const QByteArray& path);
    bool HasKey(const QByteArray& path) const;
    // Sets (replacing in place, keeping the existing name's case) or adds a value, creating the
    // key when missing. False when the key path is invalid.
    bool SetValue(const QByteArray& keyPath, const QByteArray& name, const TRegValue& value);
    std::optional<TRegValue> Value(const QByteArray& keyPath, const QByteArray& name) const;
    // True when the value existed.
    bool DeleteValue(const QByteArray& keyPath, const QByteArray& name);

    // Every key, parents before children, siblings ordered case-insensitively (the file order).
    QList<QByteArray> KeyPaths() const;
    // The key's value names in their order; empty when the key is missing.
    QList<QByteArray> ValueNames(const QByteArray& keyPath) const;
    bool IsEmpty() const { return root_.children.empty(); }

    // REGEDIT4 text, "\n" line ends.
    QByteArray Serialize() const;
    // Reads REGEDIT4 or "Windows Registry Editor Version 5.00" text (8-bit or UTF-8, an UTF-8
    // BOM is skipped, CRLF or LF line ends) into `hive`, which is cleared first. Lines that are
    // not understood, deletions ("[-key]", "x"=-) and values outside any usable key are skipped;
    // their 1-based line numbers are appended to `skippedLines`. Comments and blank lines are
    // ignored silently. Returns false, leaving `hive` empty and reporting line 1 as skipped,
    // when the text is not a hive file at all (no known header, UTF-16, NUL bytes); an empty
    // or blank text is an empty hive.
    static bool Parse(const QByteArray& text, THive& hive, QList<int>* skippedLines = nullptr);

    friend bool operator==(const THive& a, const THive& b);

  private:
    struct TValueEntry {
        QByteArray name;
        TRegValue value;
    };
    struct TNode {
        QByteArray name;              // as created
        QByteArray folded;            // ASCII lower case, the sort and lookup key
        std::vector<TNode> children;  // sorted by folded name
        std::vector<TValueEntry> values;
    };

    const TNode* FindNode(const QByteArray& path) const;
    TNode* CreateNode(const QByteArray& path);
    static bool SameNode(const TNode& x, const TNode& y);
    // visit(path, node) for every key below `node`, in the order of KeyPaths(). Walking the tree
    // once keeps the cost linear where looking each path up again grew with the depth's square.
    template <typename TVisit>
    static void VisitKeys(const TNode& node, const QByteArray& prefix, TVisit&& visit) {
        for (const TNode& child : node.children) {
            const QByteArray path = prefix.isEmpty() ? child.name : prefix + '\\' + child.name;
            visit(path, child);
            VisitKeys(child, path, visit);
        }
    }

    TNode root_;  // holds the top-level keys; has no name and no values
};

}  // namespace tesslane
