// Loading the runtime, opening sessions and running models, on the stand-in
// models that tests/ai/make_models.py writes.

#include "ai/Runtime.h"
#include "ai/Session.h"

#include <QTemporaryDir>
#include <QTest>

#include "ai/TestModels.h"
#include <cmath>
#include <filesystem>
#include <limits>

using namespace aitools;

namespace {

// The folder comes from the environment, so these tests need HALVEX_AI_FAKE to be set by whoever
// starts them.
std::string fakeLibrary(const char *name)
{
    return qEnvironmentVariable("HALVEX_AI_FAKE").toStdString() + "/" + name;
}

} // namespace

class TestAiRuntime : public QObject {
    Q_OBJECT

private slots:
    // Declared in this order on purpose: the wrong libraries are tried before
    // the real one loads, since a loaded runtime stays for the process.
    void wrongLibrariesAreRefused_data();
    void wrongLibrariesAreRefused();
    void realLibraryLoadsAfterAWrongOne();
    void sessionFailuresSayWhy_data();
    void sessionFailuresSayWhy();
    void cachedSessionOutlivesItsFile();
    void modelsFolderChangeEmptiesCache();
    void runRefusesWrongInputCount();
    void inputsConvertToTheDeclaredType_data();
    void inputsConvertToTheDeclaredType();
    void outputsOfOtherTypesReadAsFloats();
};

// The expected texts are beginnings. The first one stops after "(error " because the rest comes
// from the system's loader.
void TestAiRuntime::wrongLibrariesAreRefused_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QString::fromStdString(fakeLibrary("nothing-here.so"))
                             << "libonnxruntime.so.1 could not be loaded (error ";
    QTest::newRow("no entry point") << QString::fromStdString(fakeLibrary("libhalvex_no_export.so"))
                                    << "libonnxruntime.so.1 is not the version Halvex was built for";
    QTest::newRow("another API generation")
        << QString::fromStdString(fakeLibrary("libhalvex_fake_runtime.so"))
        << "libonnxruntime.so.1 is not the version Halvex was built for";
}

// After each refusal the process must still count as having no runtime, or the next test could not
// show that the real library loads after failed attempts.
void TestAiRuntime::wrongLibrariesAreRefused()
{
    QFETCH(QString, library);
    QFETCH(QString, error);
    std::string text;
    QVERIFY(!openRuntimeLibrary(library.toStdString(), &text));
    QVERIFY2(QString::fromStdString(text).startsWith(error), text.c_str());
    QVERIFY(!runtimeLoaded());
    // Without a text pointer the same answer comes back.
    QVERIFY(!openRuntimeLibrary(library.toStdString(), nullptr));
}

// Relies on the refusals above having run first. The second call, without a text pointer, finds
// the runtime loaded and must simply succeed again.
void TestAiRuntime::realLibraryLoadsAfterAWrongOne()
{
    std::string error;
    QVERIFY2(loadRuntime(&error), error.c_str());
    QVERIFY(runtimeLoaded());
    QVERIFY(loadRuntime(nullptr));
}

void TestAiRuntime::sessionFailuresSayWhy_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("absent")
        << "sky/none.onnx"
        << "the model sky/none.onnx has not been downloaded: put it in the AI models folder " +
               QString::fromStdString(testModels());
    // An empty expectation means that the wording is left open; the test then asks only that some
    // reason is given.
    QTest::newRow("corrupt") << "corrupt.onnx"
                             << "";
}

void TestAiRuntime::sessionFailuresSayWhy()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    setModelsFolder(testModels());
    std::lock_guard lock(aiMutex);
    std::string text;
    QVERIFY(session(path.toStdString(), &text) == nullptr);
    QVERIFY2(!text.empty(), "a failure names its reason");
    if (!error.isEmpty())
        QCOMPARE(QString::fromStdString(text), error);
    // Nothing is cached: the next request tries again and fails again.
    QVERIFY(session(path.toStdString(), nullptr) == nullptr);
}

// Shows that a session is found again by its model name without touching the disk: the file is
// deleted between the two requests and the same pointer must come back.
void TestAiRuntime::cachedSessionOutlivesItsFile()
{
    QTemporaryDir folder;
    std::filesystem::copy_file(testModels() + "/identity.onnx",
                               folder.path().toStdString() + "/identity.onnx");
    setModelsFolder(folder.path().toStdString());
    std::lock_guard lock(aiMutex);
    std::string error;
    // The last argument is the wish for the GPU. It is refused here so that the later request,
    // which does wish for it, differs from the first.
    Session *first = session("identity.onnx", &error, {}, false);
    QVERIFY2(first, error.c_str());
    QVERIFY(!first->usesGpu());
    std::filesystem::remove(folder.path().toStdString() + "/identity.onnx");
    // The GPU wish of a later request does not reopen the cached session.
    QCOMPARE(session("identity.onnx", &error, {}, true), first);
}

void TestAiRuntime::modelsFolderChangeEmptiesCache()
{
    QTemporaryDir root;
    // A subfolder of the temporary folder gives a path whose last part can be respelled in
    // capitals below without meeting a real folder.
    const std::string path = root.path().toStdString() + "/Models";
    std::filesystem::create_directory(path);
    std::filesystem::copy_file(testModels() + "/identity.onnx", path + "/identity.onnx");
    setModelsFolder(path);
    // The lock is held just for the request, so the setModelsFolder calls between the requests run
    // without it. A bool is returned instead of the pointer, since a session may be gone after the
    // folder changes.
    const auto opened = [] {
        std::lock_guard lock(aiMutex);
        return session("identity.onnx", nullptr) != nullptr;
    };
    QVERIFY(opened());
    // With the file gone, a request can succeed only from the cache. This tells a kept cache from
    // an emptied one.
    std::filesystem::remove(path + "/identity.onnx");
    setModelsFolder(path); // the same string keeps the cache
    QVERIFY(opened());
    setModelsFolder(root.path().toStdString() + "/MODELS"); // letter case makes another folder
    // Returning to the first path does not bring the old sessions back: the cache was emptied on
    // the way, the file is deleted, and so the last request must fail.
    setModelsFolder(path);
    QVERIFY(!opened());
}

// Tries no input and two inputs on a model that takes one. Both must throw with the number the
// model wants, and the session must still work afterwards.
void TestAiRuntime::runRefusesWrongInputCount()
{
    setModelsFolder(testModels());
    std::lock_guard lock(aiMutex);
    Session *identity = session("identity.onnx", nullptr);
    QVERIFY(identity);
    const Tensor one{{1, 3, 1, 1}, {1, 2, 3}};
    for (const auto &inputs : {std::vector<Tensor>{}, std::vector<Tensor>{one, one}}) {
        try {
            run(*identity, inputs);
            // Reached only if run() did not throw; QFAIL records the failure and leaves the test.
            QFAIL("a wrong input count must throw");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), "the model takes 1 inputs");
        }
    }
    const std::vector<Tensor> out = run(*identity, {one});
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].shape, one.shape);
    QCOMPARE(out[0].data, one.data);
}

// Halves have a largest finite value of 65504 and a step of 32 there, so 65519 rounds down while
// 65520, exactly halfway, goes to infinity. The smallest half is 2^-24, about 5.96e-8: 3e-8 lies
// just over half of it and rounds up to it, 1e-8 rounds to zero. 1.00048828125 is 1 + 2^-11,
// halfway between 1 and the next half, and goes to the even one. Integers drop the fraction toward
// zero.
void TestAiRuntime::inputsConvertToTheDeclaredType_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<float>("given");
    QTest::addColumn<float>("seen");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("half 65519") << "half_input.onnx" << 65519.0f << 65504.0f;
    QTest::newRow("half 65520") << "half_input.onnx" << 65520.0f << inf;
    QTest::newRow("half -65520") << "half_input.onnx" << -65520.0f << -inf;
    QTest::newRow("half 3e-8") << "half_input.onnx" << 3e-8f << std::ldexp(1.0f, -24);
    QTest::newRow("half 1e-8") << "half_input.onnx" << 1e-8f << 0.0f;
    QTest::newRow("half 1.0009766 ties to even") << "half_input.onnx" << 1.00048828125f << 1.0f;
    QTest::newRow("half 1/3") << "half_input.onnx" << 1.0f / 3.0f << 0.333251953125f;
    QTest::newRow("int64 2.9") << "int64_input.onnx" << 2.9f << 2.0f;
    QTest::newRow("int64 -2.9") << "int64_input.onnx" << -2.9f << -2.0f;
}

void TestAiRuntime::inputsConvertToTheDeclaredType()
{
    QFETCH(QString, model);
    QFETCH(float, given);
    QFETCH(float, seen);
    setModelsFolder(testModels());
    std::lock_guard lock(aiMutex);
    Session *s = session(model.toStdString(), nullptr);
    QVERIFY(s);
    const std::vector<Tensor> out = run(*s, {Tensor{{1}, {given}}});
    // QCOMPARE on floats allows a relative difference of about 1 in 100000. The rounding rows
    // differ by more than that, for example 65519 against 65504, so an unrounded value would still
    // be caught.
    QCOMPARE(out.at(0).data.at(0), seen);
}

// One input is read back through two outputs. The first drops fractions but holds 70000; the
// second keeps -7.5 and 0.25 but turns 70000 into infinity, as it lies beyond the range of a half.
// Both arrive as floats.
void TestAiRuntime::outputsOfOtherTypesReadAsFloats()
{
    setModelsFolder(testModels());
    std::lock_guard lock(aiMutex);
    Session *s = session("two_outputs.onnx", nullptr);
    QVERIFY(s);
    QCOMPARE(s->outputs().size(), size_t(2));
    // A dimension without a fixed size is reported by its name; the run below fills it with 3.
    QCOMPARE(s->inputs().at(0).symbolicDims, std::vector<std::string>{"n"});
    const std::vector<Tensor> out = run(*s, {Tensor{{3}, {-7.5f, 0.25f, 70000.0f}}});
    QCOMPARE(out.at(0).data, (std::vector<float>{-7.0f, 0.0f, 70000.0f}));
    QCOMPARE(out.at(1).data.at(0), -7.5f);
    QCOMPARE(out.at(1).data.at(1), 0.25f);
    QVERIFY(std::isinf(out.at(1).data.at(2)));
}

// The guiless main starts a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAiRuntime)
#include "tst_airuntime.moc"
