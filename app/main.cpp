#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Halvex");
    QApplication::setApplicationVersion("0.11.8");
    QCommandLineParser parser;
    parser.addPositionalArgument("file", "A RAW file to open.", "");
    parser.addHelpOption();
    parser.process(app);
    return 0;
}
