#pragma once
// File > Merge projects.
namespace karvel {

class AppContext;

// Asks for another project file and adds its content to the open project,
// then repairs the TIN where the merged boundaries overlap the present ones.
// Makes no undo entry; the project is marked changed.
void merge_projects(AppContext& ctx);

}  // namespace karvel
