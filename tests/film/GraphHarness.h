#pragma once
// A graph that opens the frame cycle to tests, and small helpers to run one
// kernel on a picture and read it back.

#include "film/gpu/GpuGraph.h"

#include <QFloat16>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <vector>

// Qt's back ends warn, and may still compute the right values, when a texture
// is written and read within one pass: such a warning fails the test.
inline void failOnHazardWarnings()
{
    QTest::failOnWarning(QRegularExpression("within the same pass"));
}

class GraphHarness : public GpuGraph {
public:
    using GpuGraph::bindingCache;
    using GpuGraph::buffer;
    using GpuGraph::dispatch;
    using GpuGraph::dropBindings;
    using GpuGraph::GpuGraph;
    using GpuGraph::owned;
    using GpuGraph::pendingUniforms;
    using GpuGraph::pipelines;
    using GpuGraph::reset;
    using GpuGraph::retired;
    using GpuGraph::run;
    using GpuGraph::sampled;
    using GpuGraph::size;
    using GpuGraph::steps;
    using GpuGraph::storagePool;
    using GpuGraph::texture;
    using GpuGraph::texturePool;
    using GpuGraph::trim;
    using GpuGraph::uniformPool;
    using GpuGraph::uniforms;
    using GpuGraph::uniforms16;
    using GpuGraph::uniforms48;
    using GpuGraph::uniformsOf;
    using GpuGraph::upload;

    // A texture of the graph holding the pixels (4 floats each), stored as the format asks.
    QRhiTexture *picture(const std::vector<float> &pixels, QSize pixelsSize, bool loadStore,
                         QRhiTexture::Format format = QRhiTexture::RGBA32F)
    {
        QRhiTexture *t = texture(format, pixelsSize, loadStore);
        if (format == QRhiTexture::RGBA16F) {
            std::vector<qfloat16> halves(pixels.begin(), pixels.end());
            upload(t, halves.data(), quint32(halves.size() * sizeof(qfloat16)));
        } else {
            upload(t, pixels.data(), quint32(pixels.size() * sizeof(float)));
        }
        return t;
    }

    // Runs the recorded graph and reads the texture back as floats.
    std::vector<float> runAndRead(QRhiTexture *result)
    {
        trim();
        QRhiReadbackResult readback;
        run({{result, &readback}});
        return readFloats(readback, result);
    }

    QRhiShaderResourceBinding image(int binding, QRhiTexture *t) const
    {
        return QRhiShaderResourceBinding::imageLoadStore(binding, QRhiShaderResourceBinding::ComputeStage, t,
                                                         0);
    }
    static QRhiShaderResourceBinding ubuf(int binding, QRhiBuffer *b)
    {
        return QRhiShaderResourceBinding::uniformBuffer(binding, QRhiShaderResourceBinding::ComputeStage, b);
    }
};
