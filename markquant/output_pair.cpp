#include "output_pair.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "directory_lock.h"
#include "fatal.h"

namespace markquant {
namespace {

// Names tried before the run gives up: left-over files of killed runs, and
// runs on other PCs that have the same process id.
constexpr unsigned new_name_tries = 1000;

[[noreturn]] void cannot_create(const std::string& name, int error) {
    fatal(255, "markquant: cannot create %s: %s\n", name.c_str(),
          error ? std::strerror(error) : "unknown error");
}

void refuse_directory_at(const std::string& name) {
    if (int error = replacement_refused(name.c_str()))
        cannot_create(name, error);
}

}  // namespace

new_output_file::new_output_file(const char* name, removal_slot slot) : name_(name), slot_(slot) {
    refuse_directory_at(name_);
    const int permissions = regular_file_permissions(name);
    const unsigned long process = this_process_id();
    int error = 0;
    for (unsigned counter = 0; counter < new_name_tries; ++counter) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".new-%lu-%u", process, counter);
        new_name_ = name_ + suffix;
        std::FILE* file = nullptr;
        {
            // Registered for removal before an end from outside can come.
            interrupts_held held;
            file = create_new_file(new_name_.c_str(), permissions, error);
            if (file)
                remove_on_interrupt(slot_, new_name_.c_str());
        }
        if (file) {
            try {
                writer_.emplace(file, name);
            } catch (...) {
                // Out of memory for the writer's buffer: the destructor will
                // not run, so the new file goes here.
                std::fclose(file);
                remove_file(new_name_.c_str());
                keep_on_interrupt(slot_);
                throw;
            }
            return;
        }
        if (error != EEXIST)
            break;
    }
    cannot_create(name_, error);
}

new_output_file::~new_output_file() {
    // The stream is closed before the file is deleted: a file server may
    // refuse to delete an open file.
    writer_.reset();
    if (!placed_) {
        remove_file(new_name_.c_str());
        keep_on_interrupt(slot_);
    }
}

void put_pair_in_place(new_output_file& quant, new_output_file& mark) {
    directory_lock lock;
    interrupts_held held;
    refuse_directory_at(quant.name_);
    refuse_directory_at(mark.name_);
    // The two renames follow each other with nothing between them: a run
    // killed outright (SIGKILL, a PC that goes down) between them leaves
    // the new quant.in beside the old mark.in, which the next run mends.
    const int quant_error = replace_file(quant.new_name_.c_str(), quant.name_.c_str());
    const int mark_error =
        quant_error ? 0 : replace_file(mark.new_name_.c_str(), mark.name_.c_str());
    if (quant_error)
        cannot_create(quant.name_, quant_error);
    quant.placed_ = true;
    keep_on_interrupt(quant.slot_);
    if (mark_error)
        cannot_create(mark.name_, mark_error);
    mark.placed_ = true;
    keep_on_interrupt(mark.slot_);
}

}  // namespace markquant
