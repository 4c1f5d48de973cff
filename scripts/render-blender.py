# Renders a model headless in Blender, seen from the south-west and above, its textures shown:
#   blender -b -P scripts/render-blender.py -- MODEL.glb OUT.png
import math
import sys

import bpy
import numpy
from mathutils import Vector

# The glTF importer of Debian's Blender still names numpy.bool, which newer numpy dropped.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

model, out = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=model)
low, high = Vector((math.inf,) * 3), Vector((-math.inf,) * 3)
for o in bpy.context.scene.objects:
    if o.type == "MESH":
        for corner in o.bound_box:
            p = o.matrix_world @ Vector(corner)
            low, high = Vector(map(min, low, p)), Vector(map(max, high, p))
centre, size = (low + high) / 2, max(high.x - low.x, high.y - low.y)
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
bpy.context.scene.collection.objects.link(camera)
camera.location = centre + Vector((-0.4 * size, -1.0 * size, 0.8 * size))
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
camera.data.lens = 35
camera.data.clip_end = size * 10
scene = bpy.context.scene
scene.camera = camera
scene.render.engine = "BLENDER_WORKBENCH"
scene.display.shading.light = "STUDIO"
scene.display.shading.color_type = "TEXTURE"
scene.render.resolution_x, scene.render.resolution_y = 1600, 900
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
