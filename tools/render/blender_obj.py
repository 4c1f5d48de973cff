# Renders an .obj as Blender's default OBJ import places it, seen from the south-west and
# above: blender -b -P tools/render/blender_obj.py -- MODEL.obj OUT.png
# An upright terrain lies flat under the camera; one on its edge stands as a wall.
import math
import sys

import bpy
from mathutils import Vector

model, picture = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=model)  # the default axes: forward -Z, up Y
objects = [o for o in bpy.context.scene.objects if o.type == "MESH"]
corners = [o.matrix_world @ Vector(c) for o in objects for c in o.bound_box]
low = Vector([min(c[i] for c in corners) for i in range(3)])
high = Vector([max(c[i] for c in corners) for i in range(3)])
centre = (low + high) / 2
size = max(high - low)
print("bounds", tuple(low), tuple(high))

scene = bpy.context.scene
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
scene.collection.objects.link(camera)
camera.location = centre + Vector((-0.9, -1.3, 1.0)) * size  # Blender's z is up
direction = centre - camera.location
camera.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()
camera.data.clip_end = size * 10
scene.camera = camera
sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
sun.rotation_euler = (math.radians(50), 0, math.radians(-40))
sun.data.energy = 3.0
scene.collection.objects.link(sun)
world = bpy.data.worlds.new("world")
world.color = (0.25, 0.3, 0.4)
scene.world = world
scene.render.engine = "CYCLES"
scene.cycles.samples = 8
scene.cycles.use_denoising = False
scene.cycles.device = "CPU"
scene.render.resolution_x, scene.render.resolution_y = 800, 500
scene.render.filepath = picture
bpy.ops.render.render(write_still=True)
