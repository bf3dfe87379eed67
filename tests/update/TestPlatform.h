#pragma once
// The updater's platform layer as tests set it up: another application
// folder, another installer and another installed program. While one
// exists it is the layer in use.

#include "update/UpdatePlatform.h"

class TestPlatform : public UpdatePlatform {
public:
    TestPlatform() { use(this); }
    ~TestPlatform() override { use(nullptr); }
    TestPlatform(const TestPlatform &) = delete;
    TestPlatform &operator=(const TestPlatform &) = delete;

    QString folder;   // empty: the program's own
    QString pkexec;   // empty: the system's
    QString program;  // empty: the system's

    QString appDir() const override { return folder.isEmpty() ? UpdatePlatform::appDir() : folder; }
    QString installer() const override { return pkexec.isEmpty() ? UpdatePlatform::installer() : pkexec; }
    QString installedProgram() const override { return program.isEmpty() ? UpdatePlatform::installedProgram() : program; }
};
