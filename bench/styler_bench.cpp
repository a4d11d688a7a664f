// styler_bench: what one keystroke costs the source editor's styling in a long document. Builds
// a 20,000-line Markdown text (headings, paragraphs, lists, quotes, code blocks), shows it in
// the source text view off screen and times single key presses sent to the view, from the key
// to the restyled lines and their paragraph formats:
//   - typing a letter inside a paragraph in the middle of the text (goal: at most 5 ms);
//   - typing the third backtick of a fence in the middle (every line after it is read anew),
//     and the Backspace that takes it back.
// Prints medians and 95th percentiles over the runs, and the lines restyled per key.
//
//   build/bench/styler_bench [--lines N] [--runs K]
#include "Views/Editor/MarkdownStyler.hpp"
#include "Views/Editor/MarkdownTextView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quillet;

namespace {

QString document(int lines, bool withCode = true) {
    QString text;
    text.reserve(lines * 40);
    int line = 0;
    while (line < lines) {
        text += QString("## Section %1\n\n").arg(line);
        text += "A paragraph with **strong** words, `code`, a [[link]] and ==marks== in it.\n\n";
        text += "- first item\n- second item with *emphasis*\n  - nested item\n\n";
        text += "> a quoted line\n\n";
        if (withCode) text += "```cpp\nint main() { return 0; }\n```\n\n";
        line += 15;
    }
    return text;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

void press(MarkdownTextView& view, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&view, &up);
}

void placeCaret(MarkdownTextView& view, int block, int column) {
    QTextCursor cursor(view.document()->findBlockByNumber(block));
    cursor.setPosition(cursor.position() + column);
    view.setTextCursor(cursor);
}

struct Timing {
    std::vector<double> key;     // the whole key press, text view included
    std::vector<double> styling; // the styler's share: restyling and paragraph formats
    std::vector<double> lines;
};

// One key press, timed whole and for the styler's share.
void timedPress(MarkdownTextView& view, Timing& timing, int key, const QString& text) {
    view.styler()->restyledLines = 0;
    view.styler()->styleNanoseconds = 0;
    QElapsedTimer timer;
    timer.start();
    press(view, key, text);
    timing.key.push_back(timer.nsecsElapsed() / 1e6);
    timing.styling.push_back(view.styler()->styleNanoseconds / 1e6);
    timing.lines.push_back(view.styler()->restyledLines);
    QApplication::processEvents();
}

void report(const char* name, const Timing& timing) {
    std::printf("%-30s styling median %7.2f ms  p95 %7.2f ms | whole key median %7.2f ms | lines %6.0f\n",
                name, percentile(timing.styling, 0.5), percentile(timing.styling, 0.95),
                percentile(timing.key, 0.5), percentile(timing.lines, 0.5));
}

int middleParagraph(const MarkdownTextView& view) {
    int block = view.document()->blockCount() / 2;
    while (!view.document()->findBlockByNumber(block).text().startsWith("A paragraph"))
        ++block;
    return block;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int lines = 20000;
    int runs = 101;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[++i]);
    }
    QApplication application(argc, argv);

    {
        MarkdownTextView view;
        view.resize(1000, 800);
        view.show();
        QElapsedTimer load;
        load.start();
        view.setMarkdown(document(lines));
        QApplication::processEvents();
        std::printf("%d lines, %lld characters; first styling %lld ms\n", view.document()->blockCount(),
                    static_cast<long long>(view.toPlainText().size()),
                    static_cast<long long>(load.elapsed()));
        Timing paragraph;
        placeCaret(view, middleParagraph(view), 10);
        for (int run = 0; run < runs; ++run)
            timedPress(view, paragraph, Qt::Key_A, "a");
        report("typing in a paragraph", paragraph);

        // The same keys with the styler taken off the text, for comparison.
        view.styler()->setDocument(nullptr);
        Timing plain;
        for (int run = 0; run < runs; ++run)
            timedPress(view, plain, Qt::Key_A, "a");
        report("  (the text view alone)", plain);
    }

    // Without other fences, a fence typed in the middle turns every later line into code.
    MarkdownTextView view;
    view.resize(1000, 800);
    view.show();
    view.setMarkdown(document(lines, false));
    QApplication::processEvents();
    const int blank = middleParagraph(view) + 1;
    placeCaret(view, blank, 0);
    press(view, Qt::Key_QuoteLeft, "`");
    press(view, Qt::Key_QuoteLeft, "`");
    Timing fence, unfence;
    for (int run = 0; run < std::max(5, runs / 10); ++run) {
        timedPress(view, fence, Qt::Key_QuoteLeft, "`");
        timedPress(view, unfence, Qt::Key_Backspace, QString());
    }
    {
        // The fence is there once more: every line after it must read as code.
        press(view, Qt::Key_QuoteLeft, "`");
        int notCode = 0;
        for (auto block = view.document()->findBlockByNumber(blank + 1); block.isValid();
             block = block.next())
            if (MarkdownStyler::context(block.userState()) != "code") ++notCode;
        std::printf("lines after the fence not styled as code: %d of %d\n", notCode,
                    view.document()->blockCount() - blank - 1);
    }
    report("typing a fence's third backtick", fence);
    report("deleting it again", unfence);
    return 0;
}
