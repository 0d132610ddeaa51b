// "quant.in" and "mark.in" written under new names beside them and put in
// their places together, only once both are whole: a failed run leaves the
// old pair as it was, and of two runs at once one run's pair stays.
#pragma once

#include <optional>
#include <string>

#include "dos_text_file.h"
#include "platform.h"

namespace markquant {

// One output file being written under a new name of its own in the current
// directory ("quant.in.new-PID-N": the process id and a counter, so that
// runs on several PCs sharing the directory never meet), created
// exclusively and never through a link. A regular file at the output's name
// gives its permission bits to the new file. The new file is deleted when
// the object goes before put_in_place(), and when the run is ended from
// outside.
class new_output_file {
  public:
    // Ends the run (status 255, "cannot create NAME") when a directory
    // stands at `name` or the new file cannot be created.
    new_output_file(const char* name, removal_slot slot);
    new_output_file(const new_output_file&) = delete;
    new_output_file& operator=(const new_output_file&) = delete;
    ~new_output_file();

    // The writer of the new file; its messages name the output.
    dos_text_writer& writer() { return *writer_; }

    // Writes out and closes the new file; a failure ends the run as the
    // writer's close() does.
    void close() { writer_->close(); }

    // The output's name and the new file's own.
    const std::string& name() const { return name_; }
    const std::string& new_name() const { return new_name_; }

  private:
    friend void put_pair_in_place(new_output_file& quant, new_output_file& mark);

    std::string name_;
    std::string new_name_;
    removal_slot slot_;
    std::optional<dos_text_writer> writer_;
    bool placed_ = false;
};

// Takes the job directory's lock, renames the new quantity file over
// "quant.in" and the new mark file over "mark.in", and lets go of the lock.
// Both files must have been closed. Ends the run (status 255) when the lock
// cannot be had, or with "cannot create NAME" when an output cannot be put
// in place; a directory at either name is found before either is renamed.
void put_pair_in_place(new_output_file& quant, new_output_file& mark);

}  // namespace markquant
