#pragma once

#include <QByteArray>

namespace tesslane {

// A piece of a finger answer as the result area shows it: a block of its own, ended by CR LF, with
// every line break in it (CR LF, LF or a lone CR) written as CR LF. A piece that ends with a line
// break is therefore followed by an empty line.
QByteArray ResultBlock(const QByteArray& piece);

// The finger client's result, byte for byte what the result area shows, with CR LF between its
// lines: the text that Save writes. It keeps the answer's own bytes, which the field can only
// show through the locale's codec.
class TFingerResult {
  public:
    // Adds a block (see ResultBlock) and returns it.
    QByteArray Append(const QByteArray& piece);
    void Clear() { text_.clear(); }
    const QByteArray& Text() const { return text_; }

  private:
    QByteArray text_;
};

}  // namespace tesslane
