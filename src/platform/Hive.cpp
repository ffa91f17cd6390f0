// The hive as a tree of keys and values; its text form is in HiveFormat.cpp.
#include "platform/Hive.h"

#include <algorithm>

#include "platform/AsciiFold.h"

namespace tesslane {

namespace {

constexpr qsizetype kMaxComponentLength = 255;

QByteArray Folded(const QByteArray& s) {
    QByteArray out = s;
    for (char& c : out) c = FoldAscii(c);
    return out;
}

bool EqualFolded(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Bytewise comparison of already folded names, bytes taken as unsigned.
bool LessFolded(const QByteArray& a, const QByteArray& b) {
    return std::lexicographical_compare(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

bool IsValidComponent(const QByteArray& c) {
    if (c.isEmpty() || c.size() > kMaxComponentLength) return false;
    for (char ch : c) {
        if (ch == '\r' || ch == '\n' || ch == '\0') return false;
    }
    return true;
}

// Splits a key path; false when the path is invalid.
bool SplitPath(const QByteArray& path, QList<QByteArray>& components) {
    if (path.isEmpty() || path.startsWith('-')) return false;
    components = path.split('\\');
    return std::all_of(components.cbegin(), components.cend(), IsValidComponent);
}

}  // namespace

bool THive::IsValidKeyPath(const QByteArray& path) {
    QList<QByteArray> components;
    return SplitPath(path, components);
}

const THive::TNode* THive::FindNode(const QByteArray& path) const {
    QList<QByteArray> components;
    if (!SplitPath(path, components)) return nullptr;
    const TNode* node = &root_;
    for (const QByteArray& component : components) {
        const QByteArray folded = Folded(component);
        const auto it = std::lower_bound(
            node->children.cbegin(), node->children.cend(), folded,
            [](const TNode& n, const QByteArray& f) { return LessFolded(n.folded, f); });
        if (it == node->children.cend() || it->folded != folded) return nullptr;
        node = &*it;
    }
    return node;
}

THive::TNode* THive::CreateNode(const QByteArray& path) {
    QList<QByteArray> components;
    if (!SplitPath(path, components)) return nullptr;
    TNode* node = &root_;
    for (const QByteArray& component : components) {
        QByteArray folded = Folded(component);
        auto it = std::lower_bound(
            node->children.begin(), node->children.end(), folded,
            [](const TNode& n, const QByteArray& f) { return LessFolded(n.folded, f); });
        if (it == node->children.end() || it->folded != folded) {
            it = node->children.insert(it, TNode{component, std::move(folded), {}, {}});
        }
        node = &*it;
    }
    return node;
}

bool THive::CreateKey(const QByteArray& path) { return CreateNode(path) != nullptr; }

bool THive::HasKey(const QByteArray& path) const { return FindNode(path) != nullptr; }

bool THive::SetValue(const QByteArray& keyPath, const QByteArray& name, const TRegValue& value) {
    TNode* node = CreateNode(keyPath);
    if (node == nullptr) return false;
    for (TValueEntry& entry : node->values) {
        if (EqualFolded(entry.name, name)) {
            entry.value = value;
            return true;
        }
    }
    node->values.push_back({name, value});
    return true;
}

std::optional<TRegValue> THive::Value(const QByteArray& keyPath, const QByteArray& name) const {
    const TNode* node = FindNode(keyPath);
    if (node == nullptr) return std::nullopt;
    for (const TValueEntry& entry : node->values) {
        if (EqualFolded(entry.name, name)) return entry.value;
    }
    return std::nullopt;
}

bool THive::DeleteValue(const QByteArray& keyPath, const QByteArray& name) {
    if (FindNode(keyPath) == nullptr) return false;
    TNode* node = CreateNode(keyPath);  // exists; gives the mutable node
    const auto it = std::find_if(node->values.begin(), node->values.end(),
                                 [&](const TValueEntry& e) { return EqualFolded(e.name, name); });
    if (it == node->values.end()) return false;
    node->values.erase(it);
    return true;
}

QList<QByteArray> THive::KeyPaths() const {
    QList<QByteArray> out;
    VisitKeys(root_, QByteArray(),
              [&out](const QByteArray& path, const TNode&) { out.append(path); });
    return out;
}

QList<QByteArray> THive::ValueNames(const QByteArray& keyPath) const {
    QList<QByteArray> out;
    if (const TNode* node = FindNode(keyPath)) {
        for (const TValueEntry& entry : node->values) out.append(entry.name);
    }
    return out;
}

bool THive::SameNode(const TNode& x, const TNode& y) {
    if (x.name != y.name || x.values.size() != y.values.size() ||
        x.children.size() != y.children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.values.size(); ++i) {
        const TValueEntry& vx = x.values[i];
        const TValueEntry& vy = y.values[i];
        if (vx.name != vy.name || vx.value.type != vy.value.type ||
            vx.value.data != vy.value.data) {
            return false;
        }
    }
    for (std::size_t i = 0; i < x.children.size(); ++i) {
        if (!SameNode(x.children[i], y.children[i])) return false;
    }
    return true;
}

bool operator==(const THive& a, const THive& b) { return THive::SameNode(a.root_, b.root_); }

}  // namespace tesslane