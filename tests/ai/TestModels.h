#pragma once
// The AI tests' small ONNX models, built with the tests (HALVEX_AI_TEST_MODELS).

#include <QtGlobal>

#include <string>

// The models folder, or its VARIANT subfolder.
inline std::string testModels(const char *variant = "")
{
    const std::string root = qEnvironmentVariable("HALVEX_AI_TEST_MODELS").toStdString();
    return *variant ? root + "/" + variant : root;
}
