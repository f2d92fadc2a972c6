#pragma once
// Successive differences (JsonDiff.h) folded into one, so that a state many
// steps after a kept one is built by changing each member once. Applying
// them one by one copies every object on a changed path once a step, and an
// object that also holds a long string copies the string each time.
// Applying the chain to an object gives what applying each difference in
// turn with applyJsonDiff gives.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>

class JsonDiffChain {
public:
    // Adds the next difference after those added.
    void add(const QJsonObject &diff);
    // The object with every difference added applied; `copied`, when given,
    // grows by the bytes the objects changed held at their own level (what
    // the new object does not share with `object`).
    QJsonObject applyTo(const QJsonObject &object, qsizetype *copied = nullptr) const;

private:
    // What the differences do to one member: nothing but the nested
    // changes (Merge), remove it, or set it (to `value`, or to `value`
    // taken as an object with the nested changes applied when `merged`).
    struct Member {
        enum Kind { Merge, Remove, Set } kind = Merge;
        QJsonValue value;
        bool merged = false;
        std::map<QString, Member> inner;
    };
    using Members = std::map<QString, Member>;

    static void add(Members &members, const QJsonObject &diff, int depth);
    static QJsonObject apply(QJsonObject object, const Members &members, qsizetype *copied);

    Members members;
};
