#pragma once

// Tile image: 128 x 128, 24 bits per pixel.
#define IDB_TILE_IMAGE 101
