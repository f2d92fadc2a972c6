#include "ai/OnnxRewrite.h"

#include "ai/ErrorOut.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace aitools {

namespace {

struct WireField {
    uint32_t number = 0;
    uint32_t wireType = 0;
    uint64_t value = 0;
    std::string_view payload;
    std::string_view raw;
};

struct NodeSummary {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string name;
    std::string opType;
};

// One base-128 varint at pos; at most ten bytes, the tenth giving bit 63.
bool readVarint(std::string_view bytes, size_t &pos, uint64_t &value)
{
    value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= bytes.size())
            return false;
        const uint8_t byte = uint8_t(bytes[pos++]);
        if (i == 9) {
            if (byte & 0x80)
                return false;
            value |= uint64_t(byte & 1) << 63;
            return true;
        }
        value |= uint64_t(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Every length is checked against the bytes that remain before it is used.
bool readFields(std::string_view bytes, std::vector<WireField> &fields)
{
    fields.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        uint64_t key = 0;
        if (!readVarint(bytes, pos, key))
            return false;
        WireField field;
        field.number = uint32_t(key >> 3);
        field.wireType = uint32_t(key & 7);
        const size_t left = bytes.size() - pos;
        switch (field.wireType) {
        case 0:
            if (!readVarint(bytes, pos, field.value))
                return false;
            break;
        case 1:
            if (left < 8)
                return false;
            pos += 8;
            break;
        case 2: {
            uint64_t length = 0;
            if (!readVarint(bytes, pos, length) || length > bytes.size() - pos)
                return false;
            field.payload = bytes.substr(pos, size_t(length));
            pos += size_t(length);
            break;
        }
        case 5:
            if (left < 4)
                return false;
            pos += 4;
            break;
        default:
            return false;
        }
        field.raw = bytes.substr(start, pos - start);
        fields.push_back(field);
    }
    return true;
}

NodeSummary readNode(std::string_view payload)
{
    NodeSummary node;
    std::vector<WireField> fields;
    if (!readFields(payload, fields))
        return {};
    for (const WireField &field : fields) {
        if (field.wireType != 2)
            continue;
        const std::string text(field.payload);
        switch (field.number) {
        case 1:
            node.inputs.push_back(text);
            break;
        case 2:
            node.outputs.push_back(text);
            break;
        case 3:
            node.name = text;
            break;
        case 4:
            node.opType = text;
            break;
        default:
            break;
        }
    }
    return node;
}

void writeVarint(std::string &out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

void writeLengthField(std::string &out, uint32_t number, std::string_view bytes)
{
    writeVarint(out, uint64_t(number) * 8 + 2);
    writeVarint(out, bytes.size());
    out.append(bytes);
}

void writeVarintField(std::string &out, uint32_t number, uint64_t value)
{
    writeVarint(out, uint64_t(number) * 8);
    writeVarint(out, value);
}

std::string writeNode(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                      const std::string &name, const std::string &opType, std::string_view extra)
{
    std::string node;
    for (const std::string &input : inputs)
        writeLengthField(node, 1, input);
    for (const std::string &output : outputs)
        writeLengthField(node, 2, output);
    writeLengthField(node, 3, name);
    writeLengthField(node, 4, opType);
    node.append(extra);
    return node;
}

const char *const lastAxis = "halvex_last_axis";

// The Constant node holding the INT64 tensor [-1], written first in the
// node list (output and name only, no inputs).
std::string constantNode()
{
    std::string tensor;
    writeVarintField(tensor, 1, 1); // dims [1]
    writeVarintField(tensor, 2, 7); // INT64
    writeVarintField(tensor, 7, uint64_t(int64_t(-1)));
    std::string attribute;
    writeLengthField(attribute, 1, "value");
    writeLengthField(attribute, 5, tensor);
    writeVarintField(attribute, 20, 4); // TENSOR
    std::string extra;
    writeLengthField(extra, 5, attribute);
    std::string node;
    writeLengthField(node, 2, lastAxis);
    writeLengthField(node, 3, "halvex_last_axis_node");
    writeLengthField(node, 4, "Constant");
    node.append(extra);
    return node;
}

std::string transposeAttribute()
{
    std::string attribute;
    writeLengthField(attribute, 1, "perm");
    writeVarintField(attribute, 8, 1);
    writeVarintField(attribute, 8, 0);
    writeVarintField(attribute, 20, 7); // INTS
    std::string extra;
    writeLengthField(extra, 5, attribute);
    return extra;
}

} // namespace

int rewriteModelBytes(std::string_view model, std::string &out, std::string *error)
{
    std::vector<WireField> modelFields;
    if (!readFields(model, modelFields)) {
        setError(error, "the model is not a protobuf");
        return -1;
    }
    std::optional<size_t> graphIndex;
    for (size_t i = 0; i < modelFields.size(); ++i)
        if (modelFields[i].number == 7 && modelFields[i].wireType == 2)
            graphIndex = i;
    std::vector<WireField> graphFields;
    if (!graphIndex || !readFields(modelFields[*graphIndex].payload, graphFields)) {
        setError(error, "the model has no graph");
        return -1;
    }
    std::map<std::string, std::string> producers;
    std::vector<NodeSummary> nodes;
    for (const WireField &field : graphFields) {
        if (field.number != 1 || field.wireType != 2)
            continue;
        nodes.push_back(readNode(field.payload));
        for (const std::string &output : nodes.back().outputs)
            producers[output] = nodes.back().opType;
    }
    std::string newNodes;
    writeLengthField(newNodes, 1, constantNode());
    std::string others;
    int replaced = 0;
    size_t nodeIndex = 0;
    const std::string transpose = transposeAttribute();
    for (const WireField &field : graphFields) {
        if (field.number != 1 || field.wireType != 2) {
            others.append(field.raw);
            continue;
        }
        const NodeSummary &node = nodes[nodeIndex++];
        const auto producer = node.inputs.empty() ? producers.end() : producers.find(node.inputs[0]);
        const bool match = node.opType == "MatMul" && node.inputs.size() == 2 && node.outputs.size() == 1 &&
                           producer != producers.end() &&
                           (producer->second == "Cos" || producer->second == "Sin");
        if (!match) {
            newNodes.append(field.raw);
            continue;
        }
        const std::string &a = node.inputs[0], &b = node.inputs[1], &y = node.outputs[0], &n = node.name;
        const std::string w = y + "_halvex";
        writeLengthField(newNodes, 1,
                         writeNode({b, lastAxis}, {w + "_x4"}, n + "_halvex_squeeze", "Squeeze", {}));
        writeLengthField(newNodes, 1,
                         writeNode({a}, {w + "_at"}, n + "_halvex_turn", "Transpose", transpose));
        writeLengthField(newNodes, 1,
                         writeNode({w + "_x4", w + "_at"}, {w + "_y4"}, n + "_halvex_matmul", "MatMul", {}));
        writeLengthField(newNodes, 1,
                         writeNode({w + "_y4", lastAxis}, {y}, n + "_halvex_unsqueeze", "Unsqueeze", {}));
        ++replaced;
    }
    out.clear();
    out.reserve(model.size() + 1048576);
    for (size_t i = 0; i < modelFields.size(); ++i) {
        if (i == *graphIndex)
            writeLengthField(out, 7, newNodes + others);
        else
            out.append(modelFields[i].raw);
    }
    return replaced;
}

int rewriteForDirectML(const std::string &source, const std::string &target, std::string *error)
{
    std::string bytes;
    {
        std::FILE *file = std::fopen(source.c_str(), "rb");
        if (!file) {
            setError(error, "the model could not be opened");
            return -1;
        }
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        bytes.resize(size > 0 ? size_t(size) : 0);
        const size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        if (size < 0 || read != bytes.size()) {
            setError(error, "the model could not be read");
            return -1;
        }
    }
    std::string out;
    const int replaced = rewriteModelBytes(bytes, out, error);
    if (replaced < 0)
        return -1;
    const std::string part = target + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    if (!file) {
        setError(error, "the model could not be written");
        return -1;
    }
    const size_t written = std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::error_code renamed;
    if (written == out.size())
        std::filesystem::rename(part, target, renamed);
    if (written != out.size() || renamed) {
        std::filesystem::remove(part, ignored);
        setError(error, "the model could not be written");
        return -1;
    }
    return replaced;
}

} // namespace aitools
