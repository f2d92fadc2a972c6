// The model rewrite as a file transformation: the rewritten Cos -> MatMul
// model gives the original's outputs on the CPU, python3-onnx sees the same
// model apart from the nodes, and malformed files give their texts.

#include "ai/OnnxRewrite.h"
#include "ai/Runtime.h"
#include "ai/Session.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ai/TestModels.h"
#include <filesystem>

using namespace aitools;

namespace {

// A QVERIFY that fails here returns from this helper, not from the test that called it, so the
// test goes on without its input file. On success the bytes reach the disk when QFile closes at
// the end of the scope, before the caller hands the path on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestAiOnnxRewrite : public QObject {
    Q_OBJECT

private slots:
    void rewrittenModelGivesEqualOutputs();
    void modelWithoutMatchKeepsItsNodes();
    void malformedFilesAreRefused_data();
    void malformedFilesAreRefused();
};

// Checks one rewrite in three steps: the returned count, the node list as a Python script reads it
// from both files, and the numbers both models give for the same input.
void TestAiOnnxRewrite::rewrittenModelGivesEqualOutputs()
{
    QTemporaryDir folder;
    const std::string source = testModels() + "/cos_matmul.onnx";
    const std::string target = folder.path().toStdString() + "/cos_matmul.onnx";
    std::string error;
    // The result counts the rewritten places: 1 here, 0 for a model without a match, and -1 for a
    // refusal, as the other tests expect.
    QCOMPARE(rewriteForDirectML(source, target, &error), 1);
    QVERIFY(!std::filesystem::exists(target + ".part"));

    QProcess python;
    python.start("/usr/bin/python3", {QString::fromStdString(std::string(qgetenv("HALVEX_TEST_SOURCE")) +
                                                             "/tests/ai/compare_rewrite.py"),
                                      QString::fromStdString(source), QString::fromStdString(target)});
    // False after 60 seconds or if the interpreter could not be started.
    QVERIFY(python.waitForFinished(60000));
    const QByteArray nodes = python.readAllStandardOutput();
    // The exit code is checked before the node list, so a complaint from the script shows up in
    // full, with its error output appended.
    QVERIFY2(python.exitCode() == 0, nodes + python.readAllStandardError());
    // Each line is a node's name, a space and its type, in file order. Cos has no name, hence the
    // leading space. ONNX wants a node after those that feed it, so the constant comes first and
    // the product sits between the transpose and the unsqueeze.
    QCOMPARE(nodes, QByteArray("halvex_last_axis_node Constant\n"
                               " Cos\n"
                               "_halvex_squeeze Squeeze\n"
                               "_halvex_turn Transpose\n"
                               "_halvex_matmul MatMul\n"
                               "_halvex_unsqueeze Unsqueeze\n"));

    setModelsFolder(testModels());
    // Held to the end of the test because it uses the pointer from session() and runs both models.
    // The models folder is set before the lock is taken, as in the runtime tests.
    std::lock_guard lock(aiMutex);
    Session *original = session("cos_matmul.onnx", &error);
    QVERIFY2(original, error.c_str());
    // This session is opened from a full path and owned by the test, while the one above is found
    // by its name in the models folder and is not the test's to delete.
    std::unique_ptr<Session> rewritten = createSession(target, false, &error);
    QVERIFY2(rewritten, error.c_str());
    const Tensor x{{2, 5}, {0.1f, -1.2f, 2.3f, 0.0f, 3.1f, -0.4f, 0.5f, 1.6f, -2.7f, 0.8f}};
    const std::vector<Tensor> a = run(*original, {x});
    const std::vector<Tensor> b = run(*rewritten, {x});
    // Two rows of five values shrink to one value per row, and the last axis must remain with
    // length 1.
    QCOMPARE(b.at(0).shape, (std::vector<int64_t>{2, 1}));
    QCOMPARE(a.at(0).shape, b.at(0).shape);
    // The shapes were found equal above, so one index serves both outputs.
    for (size_t i = 0; i < a[0].data.size(); ++i)
        QVERIFY(std::abs(a[0].data[i] - b[0].data[i]) <= 1e-6f);
}

// Having nothing to rewrite is a success: the count is 0 and the target is still written, which
// the script proves by reading it.
void TestAiOnnxRewrite::modelWithoutMatchKeepsItsNodes()
{
    // The identity model has no product: written with the constant first.
    QTemporaryDir folder;
    const std::string source = testModels() + "/identity.onnx";
    const std::string target = folder.path().toStdString() + "/identity.onnx";
    QCOMPARE(rewriteForDirectML(source, target, nullptr), 0);
    QProcess python;
    python.start("/usr/bin/python3", {QString::fromStdString(std::string(qgetenv("HALVEX_TEST_SOURCE")) +
                                                             "/tests/ai/compare_rewrite.py"),
                                      QString::fromStdString(source), QString::fromStdString(target)});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.readAllStandardOutput(), QByteArray("halvex_last_axis_node Constant\n Identity\n"));
    QCOMPARE(python.exitCode(), 0);
}

// Two refusals are told apart: bytes that cannot be walked as a protobuf, and bytes that can but
// yield no usable graph. The same two bytes that fail the first way in "group field" fail the
// second way when they lie inside the graph.
void TestAiOnnxRewrite::malformedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "the model has no graph";
    QTest::newRow("group field") << QByteArray("\x0b\x0c", 2) << "the model is not a protobuf";
    QTest::newRow("truncated length") << QByteArray("\x3a\x10\x0a", 3) << "the model is not a protobuf";
    QTest::newRow("eleven-byte varint") << QByteArray("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12)
                                        << "the model is not a protobuf";
    QTest::newRow("graph holding a group") << QByteArray("\x3a\x02\x0b\x0c", 4) << "the model has no graph";
    QTest::newRow("graph of wire type 0") << QByteArray("\x38\x05", 2) << "the model has no graph";
}

void TestAiOnnxRewrite::malformedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString source = folder.filePath("in.onnx"), target = folder.filePath("out.onnx");
    // The "empty" row still creates a file, of zero length, so it tests an empty model and not an
    // absent one.
    writeBytes(source, bytes);
    std::string text;
    QCOMPARE(rewriteForDirectML(source.toStdString(), target.toStdString(), &text), -1);
    QCOMPARE(QString::fromStdString(text), error);
    // A refusal must leave neither the target nor the partial file beside it.
    QVERIFY(!QFile::exists(target) && !QFile::exists(target + ".part"));
}

QTEST_GUILESS_MAIN(TestAiOnnxRewrite)
#include "tst_aionnxrewrite.moc"
