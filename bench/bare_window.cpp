// bare_window: the start-up benchmark's baseline — a Qt widgets program with one empty window that reports
// its first showing on standard output and quits, as the exam form does under PELLARA_EXIT_WHEN_SHOWN.
#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget
{
protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_reported)
            return;
        m_reported = true;
        std::fputs("pellara: bare window shown\n", stdout);
        std::fflush(stdout);
        // Closed from the event loop, like the exam form, so the showing completes first.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
